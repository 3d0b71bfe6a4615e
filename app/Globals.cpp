// The two static objects, in their order of construction: the application
// object first, then the media player, so that the media player is destroyed
// first at the program's end.
#include "app/PlayerApp.h"
#include "playback/MediaPlayer.h"

CPlayerApp theApp;
CMediaPlayer theMediaPlayer;
