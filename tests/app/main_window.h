// The main window on the fake host for tests and benchmarks, initialised by
// its own OnInitDialog as the player starts it, only without the modal run:
// the tests call the window's operations or deliver input through the fake
// host and pump.
//
// What a test leaves out is a switch, not a replayed step:
//   book          a table-of-contents text the window loads instead of the
//                 disc's own ("" for none: the tree holds only the listener's
//                 folders); the rest of the resources stay the real ones
//   freshRegistry start on a machine that never ran the player (default)
// The offer to install the outside player is always declined, so the window
// plays through its own graph.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/Messages.h"
#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "host/fake/fake_host.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"

namespace mainwindow {

struct Options {
    std::optional<std::string> book;
    bool freshRegistry = true;
};

// Forgets the registry and removes its file: a machine that never ran the player.
inline void FreshRegistry() {
    std::remove((kernel::HomeDir() + "/registry.reg").c_str());
    registry::ResetForTesting();
}

class MainWindow {
public:
    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() { RestoreResources(); }

    // Opens `dlg` on `fake` (made the current host). The window is shown,
    // its tree holds the book and the listener's folders, the state of the
    // last run is restored, and what the initialisation posted has run.
    // False when the window did not open or has no tree.
    bool Open(host::fake::FakeHost& fake, CPlayerDlg& dlg, const Options& options = {}) {
        host::SetCurrent(&fake);
        dlg_ = &dlg;
        if (options.freshRegistry) FreshRegistry();
        if (options.book) UseBook(*options.book);
        // The offer to install the outside player is declined (cancelled:
        // the one dialog of the initialisation).
        fake.SetMisbehave(true);
        const BOOL created = dlg.Create();
        fake.SetMisbehave(false);
        if (!created || !dlg.bookTree || !dlg.bookTree->GetSafeHwnd()) return false;
        user::PumpPending();
        return true;
    }

    // Stops what plays and destroys the window. The tree goes first, so the
    // window's destruction saves no state (saveState: as the player does on
    // closing).
    void Close(bool saveState = false) {
        if (!dlg_) return;
        CPlayerDlg& dlg = *dlg_;
        dlg_ = nullptr;
        if (dlg.m_hWnd) {
            dlg.StopPlayback();
            if (!saveState && dlg.bookTree && dlg.bookTree->GetSafeHwnd()) {
                dlg.DeleteTreeItems(nullptr);
                dlg.bookTree->DestroyWindow();
            }
            dlg.DestroyWindow();
        }
        theMediaPlayer.CloseGraph();
        user::PumpPending();
        if (theApp.mainDlg == &dlg) theApp.mainDlg = nullptr;
        RestoreResources();
    }

    // The disc's own resources from here on (a test that loads the disc's
    // book into a window opened without it).
    void UseDiscResources() { RestoreResources(); }

private:
    void UseBook(const std::string& text) {
        book_ = text;
        table_ = kernel::ResourceTableForTesting();
        std::erase_if(table_, [](const kernel::ResourceEntry& e) {
            return e.type == TOC_RESOURCE_TYPE && e.id == TOC_RESOURCE_ID;
        });
        if (!book_.empty()) {
            kernel::ResourceEntry toc;
            toc.type = TOC_RESOURCE_TYPE;
            toc.id = TOC_RESOURCE_ID;
            toc.begin = reinterpret_cast<const unsigned char*>(book_.data());
            toc.end = toc.begin + book_.size();
            table_.push_back(toc);
        }
        kernel::SetResourceTableForTesting(table_.data(), table_.size());
        replaced_ = true;
    }
    void RestoreResources() {
        if (!replaced_) return;
        kernel::SetResourceTableForTesting(nullptr, 0);
        replaced_ = false;
    }

    CPlayerDlg* dlg_ = nullptr;
    std::string book_;
    std::vector<kernel::ResourceEntry> table_;
    bool replaced_ = false;
};

}  // namespace mainwindow
