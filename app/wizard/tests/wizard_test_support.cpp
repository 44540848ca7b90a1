// The main window stand-in's message map, shared by the wizard's test programs.
#include "app/wizard/tests/wizard_test_support.h"

BEGIN_MESSAGE_MAP(wiztest::CMainStandIn, CDialog)
    ON_REGISTERED_MESSAGE(UWM_BACK_TO_WIZARD_MAIN, &wiztest::CMainStandIn::OnBackToMain)
    ON_REGISTERED_MESSAGE(UWM_DVD_EDIT_MODE, &wiztest::CMainStandIn::OnEditMode)
END_MESSAGE_MAP()
