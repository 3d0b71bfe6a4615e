// CPlayerDlg: the player's one window, a borderless skinned dialog run
// modally by the application object. Its operations are grouped by
// subsystem and implemented beside their subsystem:
//   app/PlayerDlg.cpp       life cycle, placement, painting, private messages
//   app/PointerInput.cpp    pointer input and the command table
//   app/Timers.cpp          OnTimer
//   app/SkinGlue.cpp        the skin operations over skin::SkinState
//   book/*.cpp              table of contents, book tree, bookmarks, over
//                           book::State and the window's book::Window view;
//                           the window's book members forward to them
//                           (BookGlue.cpp)
//   playback/Controller.cpp the playback controller, over playback::State and
//                           the window's playback::Window view; the window's
//                           playback members forward to it (PlaybackGlue.cpp)
//   playback/WinampSetup.cpp installing the outside player
//   panels/Panels.cpp       side panels, free functions over the skin
//                           state (PanelsGlue.cpp forwards)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/Messages.h"
#include "book/Book.h"
#include "book/TocEntry.h"
#include "framework/afxwin.h"
#include "playback/Controller.h"
#include "skin/skin.h"

class CBookTreeCtrl;
class CImageList;
using skin::CSkinElement;
using skin::CSkinElementArray;

class CPlayerDlg : public CDialog, public playback::Window, public book::Window {
public:
    explicit CPlayerDlg(CWnd* parent = nullptr);
    ~CPlayerDlg() override;
    const char* GetRuntimeClassName() const override { return "CPlayerDlg"; }

    // ---- life cycle -----------------------------------------------------------------------
    BOOL DestroyWindow() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    void OnShowWindow(BOOL show, UINT status) override;
    HCURSOR OnQueryDragIcon() override;
    void OnClose() override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnContextMenu(CWnd* wnd, POINT screenPoint) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- pointer input -------------------------------------------------------------------
    int HitElementMove(CSkinElement& e, UINT flags, POINT p);
    void HitElementPress(CSkinElement& e, POINT p);
    int HitElementRelease(CSkinElement& e, POINT p);
    // Runs the action of a button by its element name; unknown names do nothing.
    void RunCommand(CSkinElement& e);

    // ---- keys (app/Keyboard.cpp) ---------------------------------------------------------
    BOOL PreTranslateMessage(MSG* msg) override;
    // Presses and releases a button of the skin at its centre, as the pointer would.
    void PressButton(std::string_view name);
    // The volume by step (clamped to 0..100), with the slider's thumb.
    void StepVolume(int step);
    // The wheel (app/Wheel.cpp); true when the window took the message.
    bool OnWheel(MSG* msg);
    int wheelRest = 0;  // wheel delta short of a whole notch

    // ---- skin ---------------------------------------------------------------------------------
    void DecodeTga(const void* data, std::size_t size, std::uint8_t** pixels, std::uint32_t* width,
                   std::uint32_t* height);
    void BuildLayout();
    void Compose() override;
    void DrawCaptions() override;
    void CreateFonts();
    void SetSizeMode(int mode);
    CSkinElement* FindElement(std::string_view name) override;

    // ---- book ------------------------------------------------------------------------------
    void CreateBookTree();  // the tree control and its image list
    void LoadTableOfContents();
    void ParseTocLevel(const char*& position, const char* end, HTREEITEM parent);
    void DeleteTreeItems(HTREEITEM item);
    void OnTreeSelectionChanged() override;
    void UpdateTreeVScrollBar(int percent);
    void UpdateTreeHScrollBar(int percent);
    void ScrollTreeLine(int step);
    void ScrollTreeColumn(int step);
    void RestoreState();
    void SaveState();
    void AddBookmark();
    void ShowBookmarkMenu(POINT screenPoint);
    void DeleteBookmark();
    void RenameBookmark();
    // Hides the tree control's own scroll bars (it shows only the skinned ones).
    void HideTreeScrollBars();
    // The book's view of the window.
    CWnd* Parent() override;
    CWinApp& Profile() override;
    book::Place Now() override;

    // ---- playback -----------------------------------------------------------------------------
    void PlayCurrentTrack() override;
    void TogglePause();
    void StopPlayback() override;
    void SeekTo(std::int32_t position) override;
    void SkipForward();
    void SkipBack();
    std::int32_t GetPlayPosition() override;
    void SetVolume(std::int32_t volume) override;
    void NextTrack();
    void PreviousTrack();
    std::int32_t GetTrackLength(const std::string& fullPath);
    std::string MakeTrackPath(const std::string& relativePath) const;
    // Nothing can be heard of fullPath, for the reason why: one line on
    // stderr every time, and once per window a message box for the listener.
    void ReportSilence(const std::string& fullPath, const std::string& why);
    void InstallWinamp();
    // The controller's view of the window.
    void StartTimer(UINT_PTR id, UINT ms) override;
    void StopTimer(UINT_PTR id) override;
    void Tell(const std::string& text, UINT type) override;
    CBookTreeCtrl* Tree() override;
    std::string DiscRoot() const override;

    // ---- the position journal (playback/PlaceJournal.cpp) ---------------------------
    enum class JournalEvent { Tick, Pause, Stop, Seek, Track };
    // Before RestoreState: a run that ended without its shut-down save is
    // finished from the journal.
    void RecoverFromJournal();
    void OpenJournal();
    // Notes the place: ticks at most once a second, events at once.
    // position < 0: asks GetPlayPosition.
    void NoteJournal(JournalEvent event, std::int32_t position = -1);
    // The controller's word that the place changed: noted in the journal at
    // once, and the pause's time kept for the rewind on resume.
    void PlaceChanged(PlaceEvent event, std::int32_t position) override;

    // ---- the listening settings and the control bar's menu (app/ListeningSettings.cpp)
    void LoadListeningSettings();
    // Where a start or resume begins: the place, 3 s earlier after a pause
    // of more than 5 minutes or at the run's first start (setting on).
    std::int32_t ResumeFrom(std::int32_t position, bool resumingPause) override;
    // The menu over the control bar; false when the point is elsewhere.
    bool ShowPlayerMenu(POINT screenPoint);
    bool rewindOnResume = true;
    bool startedThisRun = false;
    DWORD pausedAt = 0;
    // ---- the sleep timer (app/SleepTimer.cpp) --------------------------------------------
    // Its items at the end of the control bar's menu; ChooseSleep runs one.
    void AppendSleepMenu(HMENU menu);
    bool ChooseSleep(UINT command);
    // minutes: 0 off, -1 the end of the playing track.
    void ArmSleep(int minutes);
    void SleepTick();
    void SleepPlaceChanged(PlaceEvent event);
    // The time left (ms) of listening before the pause; -1 unknown.
    std::int64_t SleepLeftMs();
    std::string SleepMarkText();
    bool SleepPlaying();
    // Pauses 10 s before the place (at least atLeast, frames).
    void FallAsleep(std::int32_t atLeast);
    void ApplySleepFade();
    // The track's end in the end-of-track mode: pauses; true when it did.
    bool SleepAtTrackEnd();
    void DrawSleepMark();
    static RECT SleepMarkRect();
    void RedrawSleepMark();
    int sleepChoice = 0;
    bool sleepFading = false;
    std::int64_t sleepLeftMs = 0;
    DWORD sleepLastTick = 0;
    std::string sleepMarkShown;
    // ---- the playback speed (app/PlaybackSpeed.cpp) ------------------------------------
    void LoadSpeed();
    bool SpeedAvailable() const;
    // percent: one of the menu's speeds; remember: written to the profile.
    void ApplySpeed(int percent, bool remember);
    void AppendSpeedMenu(HMENU menu);
    bool ChooseSpeed(UINT command);
    void StepSpeed(int step);  // +1 faster, -1 slower, clamped
    std::string SpeedMarkText() const;
    static RECT SpeedMarkRect();
    void DrawSpeedMark();
    void RedrawSpeedMark();
    int speedPercent = 100;
    std::string speedMarkShown;
    // At the window's end: saved says the profile reached the disk, so the
    // journal's place is taken over (else the next start recovers it).
    void CloseJournal(bool saved);

    // ---- the time read-out (app/ReadOut.cpp) -------------------------------------------
    // Reads the listener's choice of elapsed or remaining time and shows
    // where Play continues from (after the restore of the last state).
    void StartReadOut();
    // Where the listener is: the place of the loaded track, or, with nothing
    // loaded, where Play would continue from; false when Play plays nothing.
    bool ReadOutPlace(std::string& relativePath, std::int32_t& position);
    // "MM:SS" elapsed, or "-MM:SS" left of the track (when its length is known).
    std::string ReadOutText(const std::string& relativePath, std::int32_t position);
    // Draws the read-out's text, if it changed (always: in any case).
    void DrawReadOut(const std::string& text, bool always = false);
    // With nothing loaded, the read-out and a thumb that only shows the place
    // follow the state; true when that thumb must be drawn after Compose.
    bool PrepareIdleReadOut(bool mayAskLength);
    void DrawIdleThumb();
    // TIMER_READOUT_LENGTH: the length of the place shown is asked.
    void ReadOutLengthTick();
    // The read-out's field, with the margin of its minus.
    bool InReadOut(POINT p) const;
    void ToggleReadOut();
    void OnLButtonDblClk(UINT flags, POINT point) override;
    bool readOutRemaining = false;
    bool readOutPressed = false;
    std::string readOutShown;
    int idleThumbX = -1;  // where the place-only thumb stands; -1 none
    bool readOutStarted = false;      // the last state is restored
    bool readOutWantsLength = false;  // ask the length even for the elapsed time
    bool readOutLengthPending = false;

    // ---- side panels -----------------------------------------------------------------------
    void ShowAuthorPanel();
    void ShowAnnouncementPanel();
    void ShowAdvertisingPanel();
    void ScrollPanelText(int step);
    // The first shown of the three side texts, or nullptr.
    CSkinElement* VisiblePanelText();

    // ---- state --------------------------------------------------------------------------------
    // Playback: the controller's state and operations; the members of the
    // same names are the window's names for them.
    playback::State playbackState;
    playback::Controller controller{playbackState, *this};
    std::map<std::string, std::string>& trackLengths = playbackState.trackLengths;
    TocEntry*& currentEntry = playbackState.currentEntry;
    int& paused = playbackState.paused;
    std::int32_t& resumePosition = playbackState.resumePosition;
    bool& resumeWhereStopped = playbackState.resumeWhereStopped;
    bool& silenceShown = playbackState.silenceShown;
    std::int32_t& volume = playbackState.volume;
    std::string& trackPath = playbackState.trackPath;
    std::string& trackTitle = playbackState.trackTitle;
    std::string& chapterTitle = playbackState.chapterTitle;

    char* registryKeyText = nullptr;  // handed to the application object, which frees it
    // Book: the tree, its images and the book code, and the book's
    // operations; the members of the same names are the window's names for them.
    book::State bookState;
    book::Book books{bookState, *this, Now()};
    std::unique_ptr<CImageList>& treeImages = bookState.treeImages;
    std::unique_ptr<CBookTreeCtrl>& bookTree = bookState.bookTree;
    char (&bookCode)[256] = bookState.bookCode;

    POINT pressPoint{0, 0};
    std::string captureName;
    POINT dragAnchor{0, 0};
    HICON appIcon = nullptr;
    // Skin: elements, pictures, background, back buffer, fonts, origin offset.
    skin::SkinState skin;
    CSkinElementArray& elements() { return skin.elements; }
};
