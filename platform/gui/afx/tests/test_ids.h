// Identifiers of the class layer's test templates.
#pragma once

#define IDD_AFX_FORM 200
#define IDD_AFX_INNER 201
#define IDC_AFX_NAME 2001
#define IDC_AFX_COUNT 2002
#define IDC_AFX_NOTES 2003
#define IDC_AFX_CHECK 2004
#define IDC_AFX_RADIO1 2005
#define IDC_AFX_RADIO2 2006
#define IDC_AFX_RADIO3 2007
#define IDC_AFX_COMBO 2008
#define IDC_AFX_LIST 2009
#define IDC_AFX_OWNERDRAW 2010
#define IDC_AFX_OPEN 2011
#define IDS_AFX_COMPANY 2100
#define IDS_AFX_QUESTION 2101
