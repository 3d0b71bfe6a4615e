// The About dialog: one picture with the disc's credits, three hidden link
// areas over it that open through the shell, and a help button.
#pragma once

#include <string>

#include "framework/afxwin.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    const char* GetRuntimeClassName() const override { return "CAboutDlg"; }

    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    POINT mousePoint{0, 0};
    CStatic mailLinkArea1;  // 244: a contact person's e-mail address
    CStatic siteLinkArea;   // 246: the maker's web site
    CStatic mailLinkArea2;  // 245: the maker's e-mail address
};

// Opens a document of the disc root through the shell.
void OpenDiscDocument(const std::string& fileName);
