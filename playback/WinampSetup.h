// Finding, starting and installing the outside player: the free helpers.
// The launch steps themselves are members of CMediaPlayer.
#pragma once

#include <string>

#include "platform/base/windef.h"

class CMediaPlayer;

// 1 when the file opens for reading, else 0.
int FileExists(const std::string& path);
// Lets the user choose a folder (files are listed too). On a choice folder
// becomes the chosen Windows path + "\\"; cancelled, it stays as it was.
void ChooseInstallFolder(HWND owner, std::string& folder);
// Copies every file and folder below source into target (both Windows
// paths, with or without a trailing backslash), overwriting files.
void CopyFolderTree(std::string source, std::string target);
// Where a replaced settings file is kept: the path in upper case with every
// ".INI" turned into "_backup.ini".
std::string WinampBackupName(const std::string& settingsPath);
// The installer behind the main window's question: the chosen folder gets a
// copy of discRoot + "\\wa"; the player goes back to the outside player
// either way.
void InstallWinampFromDisc(HWND owner, const std::string& discRoot, CMediaPlayer& player);
