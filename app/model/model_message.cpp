/*
 * Sends each model message to the installed sink or, without one, to the box the caller chose, and
 * loads string resources with a fallback.
 */
#include "app/model/model_message.h"

#include "app/dialogs/message_dlg.h"
#include "platform/gui/afx/afxwin.h"

namespace {
ModelMessageSink g_sink = nullptr;
}

int ShowModelMessage(const CString& text, UINT type, int box) {
    if (g_sink) return g_sink(text, type, box);
    if (box == MODEL_MESSAGE_LIBRARY) return AfxMessageBox(text.GetString(), type);
    return ShowMessageDlg(text.GetString(), type);
}

// Returning the previous sink lets a caller put it back afterwards.
ModelMessageSink SetModelMessageSink(ModelMessageSink sink) {
    ModelMessageSink old = g_sink;
    g_sink = sink;
    return old;
}

CString ModelString(UINT id, LPCWSTR fallback) {
    CString text;
    if (!text.LoadString(id)) text = fallback ? fallback : L"";
    return text;
}
