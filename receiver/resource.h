// Resource identifiers of the receiver's "Open Document?" prompt.
#pragma once

#define IDD_OPEN_DOCUMENT 129

#define IDC_NEVER_ASK 1000
#define IDC_ALWAYS_ASK 1001
#define IDC_ALWAYS_OPEN 1002
#define IDC_OPEN_QUESTION 1003
#define IDC_FUTURE_GROUP 1004
#define IDC_DOCUMENT_LINE 1005
