// The About dialog: one picture with the disc's credits, three hidden link
// areas over it that open through the shell, and a help button.
#pragma once

#include <functional>
#include <string>

#include "framework/afxwin.h"

class CAboutDlg : public CDialog {
public:
    // The help button opens a document of discRoot, owned by documentOwner
    // (the main window).
    CAboutDlg(std::string discRoot, HWND documentOwner, CWnd* parent = nullptr);
    const char* GetRuntimeClassName() const override { return "CAboutDlg"; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The link area (244, 245 or 246) that holds a point of the dialog's
    // client area, tested in that order; 0 for none.
    int LinkAreaAt(POINT clientPoint) const;

    POINT mousePoint{0, 0};
    CStatic mailLinkArea1;  // 244: a contact person's e-mail address
    CStatic siteLinkArea;   // 246: the maker's web site
    CStatic mailLinkArea2;  // 245: the maker's e-mail address

private:
    std::string discRoot_;
    HWND documentOwner_ = nullptr;
};

// The link targets are settings of the program's profile, section "About":
// "ContactMail" (244), "MakerMail" (245) and "MakerSite" (246).
inline constexpr const char* kAboutSection = "About";
// The defaults are the book's own links, from its description.
extern const char* const kDefaultContactMail;
extern const char* const kDefaultMakerMail;
extern const char* const kDefaultMakerSite;
// The target of link area 244, 245 or 246 ("" for another id), from the
// application object's profile.
std::string LinkTarget(int areaId);

// Opens a document of the disc root ("D:" or "D:\\") through the shell,
// owned by owner.
void OpenDiscDocument(const std::string& discRoot, const std::string& fileName, HWND owner);

// The shell call through which links and documents are opened
// (ShellExecuteA's arguments). Tests put a recorder here; none restores
// ShellExecuteA.
using ShellOpener = std::function<void(HWND owner, const char* verb, const char* file, const char* parameters,
                                       const char* directory, int show)>;
void SetShellOpenerForTests(ShellOpener opener);
