/*
 * Shows the player to a Linux desktop: an MPRIS object on the session bus, media keys grabbed on
 * X, sleep inhibits while playing and a lock that keeps one process per instance. The first
 * SetState publishes the object; later ones signal only what changed and restart the clock from
 * which Position() extrapolates. Requests from the bus, the keys and the instance socket leave
 * through Send() as Media input events and do not touch state_, which only SetState and WindowGone
 * replace. WindowGone takes the publishing back, and a later SetState can start it anew.
 */
#include "host/qt/desktop_bridge.h"

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QImage>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace host_qt {

namespace {

using host::MediaCommand;
using host::MediaState;
using host::PlaybackStatus;

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootIface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");
// Stands in for the track path while trackId is empty, so that mpris:trackid still holds a
// well-formed object path.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Monotonic, so a change of the wall clock cannot move the extrapolated position. 5 s and
// 250,000,000 ns give 5250.
std::int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A bus name element: letters, digits, '_' and '-', not starting with a digit.
QString BusElement(const std::string& text) {
    // Works on bytes, so a letter of two UTF-8 bytes becomes two underscores. "my book.1" gives
    // "my_book_1", "7days" gives "_7days", and empty text gives "_", so the result is never empty.
    QString out;
    for (unsigned char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        out += ok ? QChar(c) : QChar('_');
    }
    if (out.isEmpty() || out[0].isDigit() || out[0] == '-') out.prepend('_');
    return out;
}

// Kept in step by hand with handleMessage() and AllProperties(): a member added there stays
// unknown to introspecting clients until it is listed here too.
const char* kIntrospection = R"(
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

// XF86 keysyms of the media keys and what they do.
struct MediaKey {
    std::uint32_t keysym;
    MediaCommand command;
};
// The order counts where one key carries several of these keysyms. GrabKeys() collects in this
// order and the event filter takes the first match, so a key with both Play and Pause sends
// PlayPause.
constexpr MediaKey kMediaKeys[] = {
    {0x1008FF14, MediaCommand::PlayPause},  // XF86AudioPlay: the one play/pause key of most keyboards
    {0x1008FF31, MediaCommand::Pause},      // XF86AudioPause
    {0x1008FF15, MediaCommand::Stop},       // XF86AudioStop
    {0x1008FF17, MediaCommand::Next},       // XF86AudioNext
    {0x1008FF16, MediaCommand::Previous},   // XF86AudioPrev
};

}  // namespace

// Tells whether a session bus is to be expected, without connecting. A non-empty address variable
// is enough; otherwise a socket named "bus" must exist in the runtime folder, and a plain file of
// that name does not count.
bool SessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st{};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Two roles in one object: Qt hands it every call on the published path through handleMessage(),
// and native X events through nativeEventFilter(). Being a QObject, it is also the context of its
// timers, notifier and pending calls, which therefore cannot call back into a destroyed Impl.
class DesktopBridge::Impl final : public QDBusVirtualObject, public QAbstractNativeEventFilter {
public:
    Impl(std::function<void(const host::InputEvent&)> deliver, xcb_connection_t* xcb)
        : deliver_(std::move(deliver)), xcb_(xcb) {}
    ~Impl() override {
        // Uninhibit has to run before Unpublish: a session inhibit is released with a message over
        // bus_, which Unpublish resets.
        ReleaseKeys();
        Uninhibit();
        Unpublish();
    }

    // Takes a full snapshot, not a change. The first one after construction or WindowGone
    // publishes; each later one is compared with its predecessor to find what to signal.
    void SetState(host::WindowId id, const MediaState& s) {
        window_ = id;
        const MediaState old = state_;
        // Has to be computed before state_ and anchorMs_ are replaced, since Position() reads
        // both. It says where the old state would have arrived by now.
        const std::int64_t expected = Position();
        const bool first = !published_;
        state_ = s;
        anchorMs_ = NowMs();
        if (first) {
            published_ = true;
            Publish();
            // Art that came before the first state could not be saved yet, as it was unknown
            // whether a bus would be there. It is dropped below in either case.
            if (bus_ && !pendingArt_.isNull()) SaveArt(pendingArt_);
            pendingArt_ = QImage();
            // The media keys are grabbed once the player is on the screen:
            // the grabs cost round trips that the first frame need not wait
            // for. A window that never shows gets them a moment later.
            if (frameShown_) {
                GrabKeys();
            } else {
                keysPending_ = true;
                // Whichever comes first, this timer or FrameShown(), takes the keys; the other
                // then finds keysPending_ cleared and does nothing.
                QTimer::singleShot(1000, this, [this] { TakePendingKeys(); });
            }
            // A later start asked for the window before there was one. Send() needs window_, which
            // is set by now.
            if (raiseAsked_) {
                raiseAsked_ = false;
                Send(MediaCommand::Raise);
            }
        }
        // Runs after Publish(), because the session's inhibit is asked for over bus_. It also runs
        // without a session bus, since login1 is reached over the system bus.
        UpdateInhibit();
        // After the first publish there is nothing to signal: clients that find the new name read
        // the properties themselves.
        if (!bus_ || first) return;

        QVariantMap player;
        if (s.status != old.status) player[QStringLiteral("PlaybackStatus")] = StatusText();
        // Metadata is one property on the bus, so a change in any of its fields sends the whole
        // map again.
        if (s.trackId != old.trackId || s.title != old.title || s.album != old.album || s.artist != old.artist ||
            s.lengthMs != old.lengthMs)
            player[QStringLiteral("Metadata")] = Metadata();
        if (s.volume != old.volume) player[QStringLiteral("Volume")] = s.volume / 100.0;
        // The range depends on the rate and has to travel with it: a rate of 1.5 gives 1.0 to 1.5,
        // a rate of 0.8 gives 0.8 to 1.0.
        if (s.rate != old.rate) {
            player[QStringLiteral("Rate")] = s.rate;
            player[QStringLiteral("MinimumRate")] = std::min(1.0, s.rate);
            player[QStringLiteral("MaximumRate")] = std::max(1.0, s.rate);
        }
        if (s.canSeek != old.canSeek) player[QStringLiteral("CanSeek")] = s.canSeek;
        if (s.canGoNext != old.canGoNext) player[QStringLiteral("CanGoNext")] = s.canGoNext;
        if (s.canGoPrevious != old.canGoPrevious) player[QStringLiteral("CanGoPrevious")] = s.canGoPrevious;
        // Both properties mean "there is a track", so only a change between an empty and a filled
        // trackId matters, not a change from one track to another.
        if (s.trackId.empty() != old.trackId.empty()) {
            player[QStringLiteral("CanPlay")] = !s.trackId.empty();
            player[QStringLiteral("CanPause")] = !s.trackId.empty();
        }
        if (!player.isEmpty()) EmitChanged(kPlayerIface, player);

        // A jump of the position within the same track is a seek.
        if (s.trackId == old.trackId && s.status != PlaybackStatus::Stopped && old.status != PlaybackStatus::Stopped &&
            std::llabs(s.positionMs - expected) > 1000) {
            QDBusMessage seeked = QDBusMessage::createSignal(kPath, kPlayerIface, QStringLiteral("Seeked"));
            // Position itself is left out of PropertiesChanged, so this signal is how listeners
            // learn of a jump. Played at rate 1.0 from 10,000 ms, two seconds later 12,000 is
            // expected: a report of 12,100 is within the 1000 ms tolerance, one of 45,000 sends
            // 45,000,000 microseconds.
            seeked << static_cast<qlonglong>(s.positionMs * 1000);
            bus_->send(seeked);
        }
    }

    // The picture is only a file for the bus's listeners (mpris:artUrl):
    // without a bus it is never written. Before the window has published,
    // a copy waits for the outcome, when there is a bus to publish on.
    // The rows come bottom first: the one copy made turns them upright.
    void SetArt(host::WindowId, const host::SurfaceView& art) {
        if (!art.pixels || art.width <= 0 || art.height <= 0) return;
        // Once published, bus_ tells for certain whether anyone can listen. Before that, only the
        // configuration can be asked.
        if (published_ ? !bus_ : !SessionBusConfigured()) return;
        // The inner QImage merely wraps the caller's pixels; mirroring gives an image with its own
        // memory, which may be kept after the call.
        const QImage upright =
            QImage(art.pixels, art.width, art.height, art.stride, QImage::Format_RGB32).mirrored(false, true);
        if (!published_)
            pendingArt_ = upright;
        else
            SaveArt(upright);
    }

    // Writes one file per process and overwrites it for each new picture. The folder is "vellora"
    // under the runtime folder, or the temporary folder when there is none.
    void SaveArt(const QImage& image) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        QString dir = runtime && *runtime ? QString::fromLocal8Bit(runtime) + "/vellora" : QDir::tempPath();
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/art-%1.png").arg(::getpid());
        // artPath_ is set only after a successful write, so a first picture that fails is never
        // announced in Metadata().
        if (!image.save(path, "PNG")) return;
        artPath_ = path;
        // Sent even when the path is the same as before, since the picture behind it has changed.
        if (bus_ && published_) EmitChanged(kPlayerIface, QVariantMap{{QStringLiteral("Metadata"), Metadata()}});
    }

    // frameShown_ is not reset by WindowGone, so a window published later gets its keys at once.
    void FrameShown() {
        frameShown_ = true;
        TakePendingKeys();
    }

    void TakePendingKeys() {
        if (!keysPending_) return;
        keysPending_ = false;
        GrabKeys();
    }

    // Ignores windows other than the one that last gave a state. The instance lock and its socket
    // stay, because they belong to the process and not to the window.
    void WindowGone(host::WindowId id) {
        if (id != window_) return;
        // Cleared so that a timer still running from SetState does not grab keys for a window that
        // is gone.
        keysPending_ = false;
        ReleaseKeys();
        Uninhibit();
        Unpublish();
        published_ = false;
        pendingArt_ = QImage();
        window_ = 0;
        state_ = MediaState{};
    }

    // ---- one player per book ------------------------------------------------------------
    // A lock file held for the process's life says who has the book; beside
    // it a socket on which the holder takes "raise" from later starts. Both
    // live in the user's runtime folder, so another user's player of the
    // same book is never touched. The kernel drops the lock with the process;
    // a socket left by a crash is replaced by the next holder.
    bool ClaimInstance(const std::string& instance) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // True means "go on and run", not "the lock is held". Where no lock can be set up, the
        // player starts without coordination.
        if (!runtime || !*runtime) return true;
        const std::string base = std::string(runtime) + "/vellora/book-" + BusElement(instance).toStdString();
        const std::string lockPath = base + ".lock", socketPath = base + ".sock";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path and its closing zero have to fit into sun_path, hence >= and not >.
        if (socketPath.size() >= sizeof address.sun_path) return true;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

        ::mkdir((std::string(runtime) + "/vellora").c_str(), 0700);
        // Close-on-exec matters here: a child process that inherited the descriptor would keep the
        // lock after the player has ended. The descriptor stays in lockFd_ for as long as the lock
        // is wanted.
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0) return true;  // nothing to coordinate with: run
        // Non-blocking, so a second start learns at once that the book is taken. Only the lock's
        // holder gets to the unlink below, so the socket it removes is a leftover and not one in
        // use.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socketPath.c_str());
            listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listenFd_, 4) == 0) {
                listener_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
                QObject::connect(listener_.get(), &QSocketNotifier::activated, this, [this] { TakeRaise(); });
            } else if (listenFd_ >= 0) {
                ::close(listenFd_);
                // Without a listener the lock still keeps later starts out; they just cannot bring
                // this window up.
                listenFd_ = -1;
            }
            return true;
        }
        ::close(lockFd_);
        lockFd_ = -1;
        // The holder may still be binding its socket: a few tries, at most
        // 800 ms in all.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // Each try needs a fresh socket, as one whose connect has failed cannot be relied on
            // for another.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                static const char kRaise[] = "raise\n";
                ssize_t sent = ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL);
                pollfd p{fd, POLLIN, 0};
                char reply[8] = {};
                // Waits up to 500 ms for the "ok" so that the holder can read the request before
                // this end closes. The answer's content is ignored, and this start gives way even
                // if none comes.
                if (sent > 0 && ::poll(&p, 1, 500) > 0) (void)!::read(fd, reply, sizeof reply);
                ::close(fd);
                std::fprintf(stderr, "vellora: this book's player already runs; its window was brought up\n");
                return false;
            }
            ::close(fd);
            ::usleep(50 * 1000);
        }
        std::fprintf(stderr, "vellora: this book's player already runs but does not answer\n");
        return false;
    }

    // Runs when the listening socket becomes readable and empties its queue, as several starts may
    // have arrived by then.
    void TakeRaise() {
        for (;;) {
            // listenFd_ is non-blocking, so accept4 fails once no connection is waiting, which
            // ends the loop.
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // The accepted socket is a blocking one. The poll keeps a silent client from holding
            // up the event loop for more than 200 ms.
            pollfd p{fd, POLLIN, 0};
            char text[16] = {};
            // At most 15 of the 16 zeroed bytes are filled, so text stays terminated for strncmp.
            ssize_t n = ::poll(&p, 1, 200) > 0 ? ::read(fd, text, sizeof text - 1) : 0;
            if (n > 0 && std::strncmp(text, "raise", 5) == 0) {
                // Before the first SetState there is no window to raise. The wish is kept, and
                // SetState sends it.
                if (window_) {
                    Send(MediaCommand::Raise);
                } else {
                    raiseAsked_ = true;
                }
                (void)!::send(fd, "ok\n", 3, MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    // ---- D-Bus ------------------------------------------------------------------------
    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    // Answers calls on the MPRIS path. True means a reply has been sent; false tells Qt that the
    // message was not handled here.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        QDBusConnection c(connection);
        const QString iface = m.interface();
        const QString member = m.member();
        const QList<QVariant> args = m.arguments();
        if (iface == kPropsIface) {
            // A call with the wrong number of arguments matches none of these branches and ends in
            // the return false below.
            if (member == QLatin1String("Get") && args.size() == 2) {
                QVariant v;
                if (!Property(args[0].toString(), args[1].toString(), &v)) {
                    c.send(m.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property")));
                } else {
                    c.send(m.createReply(QVariant::fromValue(QDBusVariant(v))));
                }
                return true;
            }
            if (member == QLatin1String("GetAll") && args.size() == 1) {
                // An unknown interface gets an empty map here, while Get reports an unknown
                // property for it.
                c.send(m.createReply(QVariant(AllProperties(args[0].toString()))));
                return true;
            }
            if (member == QLatin1String("Set") && args.size() == 3) {
                const QVariant value = args[2].value<QDBusVariant>().variant();
                if (args[0].toString() == kPlayerIface && args[1].toString() == QLatin1String("Volume")) {
                    // The bus counts volume from 0.0 to 1.0, the player from 0 to 100. Adding 0.5
                    // rounds: 0.337 becomes 34.2 and so 34, while 1.7 is first clamped to 1.0 and
                    // gives 100.
                    double v = std::clamp(value.toDouble(), 0.0, 1.0);
                    Send(MediaCommand::SetVolume, static_cast<int>(v * 100.0 + 0.5));
                    c.send(m.createReply());
                } else if (args[0].toString() == kPlayerIface && args[1].toString() == QLatin1String("Rate")) {
                    c.send(m.createReply());  // the one rate there is
                } else {
                    c.send(m.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("read-only property")));
                }
                return true;
            }
            return false;
        }
        // A D-Bus call may leave out its interface. Raise and Quit are then known by name alone,
        // and other names go on to the player's branch.
        if (iface == kRootIface || (iface.isEmpty() && (member == QLatin1String("Raise") || member == QLatin1String("Quit")))) {
            if (member == QLatin1String("Raise")) Send(MediaCommand::Raise);
            else if (member == QLatin1String("Quit")) Send(MediaCommand::Quit);
            else return false;
            c.send(m.createReply());
            return true;
        }
        if (iface == kPlayerIface || iface.isEmpty()) {
            static const struct {
                const char* name;
                MediaCommand command;
            } kSimple[] = {{"Next", MediaCommand::Next},   {"Previous", MediaCommand::Previous},
                           {"Pause", MediaCommand::Pause}, {"PlayPause", MediaCommand::PlayPause},
                           {"Stop", MediaCommand::Stop},   {"Play", MediaCommand::Play}};
            for (const auto& row : kSimple) {
                if (member == QLatin1String(row.name)) {
                    Send(row.command);
                    c.send(m.createReply());
                    return true;
                }
            }
            if (member == QLatin1String("Seek") && args.size() == 1) {
                // Without canSeek the request is dropped, yet still answered with an empty reply.
                if (state_.canSeek) {
                    // The offset is relative and in microseconds. 5,000,000 at position 12,000 ms
                    // gives 17,000; -20,000,000 gives -8,000, which is raised to 0 below.
                    const std::int64_t target = Position() + args[0].toLongLong() / 1000;
                    // Beyond the end means the next track, but only if the length is known; a
                    // length of 0 or less sets no limit.
                    if (state_.lengthMs > 0 && target > state_.lengthMs) {
                        Send(MediaCommand::Next);
                    } else {
                        Send(MediaCommand::SetPosition, static_cast<int>(std::max<std::int64_t>(target, 0)));
                    }
                }
                c.send(m.createReply());
                return true;
            }
            if (member == QLatin1String("SetPosition") && args.size() == 2) {
                const QString track = args[0].value<QDBusObjectPath>().path();
                const std::int64_t target = args[1].toLongLong() / 1000;
                // The track path guards against late requests: a client that still shows the
                // previous track must not move the current one. Positions outside the track are
                // dropped, not clamped as in Seek.
                if (state_.canSeek && track == TrackPath() && target >= 0 &&
                    (state_.lengthMs <= 0 || target <= state_.lengthMs))
                    Send(MediaCommand::SetPosition, static_cast<int>(target));
                c.send(m.createReply());
                return true;
            }
            if (member == QLatin1String("OpenUri")) {
                c.send(m.createErrorReply(QDBusError::NotSupported, QStringLiteral("the player plays its own book")));
                return true;
            }
        }
        return false;
    }

    // ---- media keys -----------------------------------------------------------------
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // grabbed_ is empty until GrabKeys() has won a key, so other sessions leave here at once.
        if (type != "xcb_generic_event_t" || grabbed_.empty()) return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events made by SendEvent; the mask removes it so that
        // both sorts compare alike.
        if ((ev->response_type & 0x7F) != XCB_KEY_PRESS && (ev->response_type & 0x7F) != XCB_KEY_RELEASE) return false;
        // Press and release events share one layout in xcb, so this cast serves both.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
        for (const auto& [code, command] : grabbed_) {
            if (code != key->detail) continue;
            // Only the press acts, but the release is swallowed too, so the rest of the program
            // never sees half a keystroke.
            if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) Send(command);
            return true;
        }
        return false;
    }

private:
    // The one way out for all commands. The command travels in key and its number in x:
    // milliseconds for SetPosition, 0 to 100 for SetVolume, otherwise 0. Without a window the
    // command is dropped.
    void Send(MediaCommand command, int argument = 0) {
        if (!window_) return;
        host::InputEvent e;
        e.window = window_;
        e.kind = host::InputKind::Media;
        e.key = static_cast<unsigned>(command);
        e.x = argument;
        deliver_(e);
    }

    // Extrapolates from the last snapshot, so the player need not report each tick. Playing from
    // 10,000 ms at rate 1.5, it gives 13,000 two seconds later; when paused or stopped it stays at
    // the reported value. The result is held between 0 and the length, if that is known.
    std::int64_t Position() const {
        std::int64_t p = state_.positionMs;
        if (state_.status == PlaybackStatus::Playing)
            p += static_cast<std::int64_t>(static_cast<double>(NowMs() - anchorMs_) * state_.rate);
        if (state_.lengthMs > 0) p = std::min(p, state_.lengthMs);
        return std::max<std::int64_t>(p, 0);
    }

    QString StatusText() const {
        switch (state_.status) {
            case PlaybackStatus::Playing: return QStringLiteral("Playing");
            case PlaybackStatus::Paused: return QStringLiteral("Paused");
            case PlaybackStatus::Stopped: break;
        }
        return QStringLiteral("Stopped");
    }

    // Used both to announce the track and to check SetPosition, so the two have to build the path
    // the same way.
    QString TrackPath() const {
        return state_.trackId.empty() ? kNoTrack : QStringLiteral("/org/vellora/track/") + Q(state_.trackId);
    }

    // Without a track the map holds just the placeholder path. Empty fields are left out, not sent
    // as empty text.
    QVariantMap Metadata() const {
        QVariantMap m;
        m[QStringLiteral("mpris:trackid")] = QVariant::fromValue(QDBusObjectPath(TrackPath()));
        if (state_.trackId.empty()) return m;
        // Microseconds in 64 bits: one hour is 3,600,000,000, too large for an int.
        if (state_.lengthMs > 0) m[QStringLiteral("mpris:length")] = static_cast<qlonglong>(state_.lengthMs * 1000);
        if (!state_.title.empty()) m[QStringLiteral("xesam:title")] = Q(state_.title);
        if (!state_.album.empty()) m[QStringLiteral("xesam:album")] = Q(state_.album);
        // The bus type of this field is a list, so the single artist goes into a list of one.
        if (!state_.artist.empty()) m[QStringLiteral("xesam:artist")] = QStringList{Q(state_.artist)};
        if (!artPath_.isEmpty()) m[QStringLiteral("mpris:artUrl")] = QUrl::fromLocalFile(artPath_).toString();
        return m;
    }

    // Builds the whole map to read one entry, which keeps Get and GetAll from ever disagreeing. v
    // is left untouched when the name is unknown.
    bool Property(const QString& iface, const QString& name, QVariant* v) const {
        const QVariantMap all = AllProperties(iface);
        auto it = all.find(name);
        if (it == all.end()) return false;
        *v = *it;
        return true;
    }

    // The interface's properties as they are now, with Position worked out at the moment of the
    // call.
    QVariantMap AllProperties(const QString& iface) const {
        QVariantMap p;
        if (iface == kRootIface) {
            p[QStringLiteral("CanQuit")] = true;
            p[QStringLiteral("CanRaise")] = true;
            p[QStringLiteral("HasTrackList")] = false;
            p[QStringLiteral("Identity")] = Q(state_.identity);
            p[QStringLiteral("SupportedUriSchemes")] = QStringList{};
            p[QStringLiteral("SupportedMimeTypes")] = QStringList{};
        } else if (iface == kPlayerIface) {
            const bool track = !state_.trackId.empty();
            p[QStringLiteral("PlaybackStatus")] = StatusText();
            // The rate the book plays at; it is chosen in the window only,
            // so the range holds just that rate and 1.0.
            p[QStringLiteral("Rate")] = state_.rate;
            p[QStringLiteral("MinimumRate")] = std::min(1.0, state_.rate);
            p[QStringLiteral("MaximumRate")] = std::max(1.0, state_.rate);
            p[QStringLiteral("Metadata")] = Metadata();
            p[QStringLiteral("Volume")] = state_.volume / 100.0;
            p[QStringLiteral("Position")] = static_cast<qlonglong>(Position() * 1000);
            p[QStringLiteral("CanGoNext")] = state_.canGoNext;
            p[QStringLiteral("CanGoPrevious")] = state_.canGoPrevious;
            p[QStringLiteral("CanPlay")] = track;
            p[QStringLiteral("CanPause")] = track;
            p[QStringLiteral("CanSeek")] = state_.canSeek;
            p[QStringLiteral("CanControl")] = true;
        }
        return p;
    }

    // Needs a non-null bus_; both callers check it. The closing empty list would name properties
    // without their values, and here each change carries its value.
    void EmitChanged(const QString& iface, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kPropsIface, QStringLiteral("PropertiesChanged"));
        signal << iface << changed << QStringList{};
        bus_->send(signal);
    }

    // Leaves bus_ null on every failure, which the other methods read as "no listeners". SetState
    // has already set published_, so the attempt is not repeated until WindowGone.
    void Publish() {
        if (!SessionBusConfigured()) {
            std::fprintf(stderr, "vellora: no session bus; the desktop's media controls and sleep inhibit are off\n");
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            std::fprintf(stderr, "vellora: the session bus cannot be reached (%s); the desktop's media controls are off\n",
                         bus.lastError().message().toLocal8Bit().constData());
            return;
        }
        // The object is registered before the name, so that a client which sees the name appear
        // finds the object in place.
        if (!bus.registerVirtualObject(kPath, this, QDBusConnection::SingleNode)) {
            std::fprintf(stderr, "vellora: %s is taken on the session bus; the desktop's media controls are off\n",
                         kPath.toLatin1().constData());
            return;
        }
        QString name = QStringLiteral("org.mpris.MediaPlayer2.vellora.") + BusElement(state_.instance);
        // A taken name gets the process id appended, such as ".instance1234". If that fails too,
        // the object is taken down again, since nobody could find it.
        if (!bus.registerService(name)) {
            name += QStringLiteral(".instance%1").arg(::getpid());
            if (!bus.registerService(name)) {
                std::fprintf(stderr, "vellora: no name on the session bus; the desktop's media controls are off\n");
                bus.unregisterObject(kPath);
                return;
            }
        }
        busName_ = name;
        // Set last: a non-null bus_ means that both object and name are registered.
        bus_ = std::make_unique<QDBusConnection>(bus);
    }

    // The sessionBus() connection is shared within the process, so dropping our handle does not
    // close it. The name and the object have to be taken back one by one.
    void Unpublish() {
        if (!artPath_.isEmpty()) QFile::remove(artPath_);
        artPath_.clear();
        if (!bus_) return;
        bus_->unregisterService(busName_);
        bus_->unregisterObject(kPath);
        bus_.reset();
    }

    // ---- media keys on a bare X session ------------------------------------------
    void GrabKeys() {
        // Without an X connection there are no grabs, and the media keys can come only over the
        // bus.
        if (!xcb_) return;
        const xcb_setup_t* setup = xcb_get_setup(xcb_);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.rem) return;
        root_ = screens.data->root;
        const xcb_keycode_t first = setup->min_keycode;
        // The keycode range is inclusive: 8 to 255 makes 248 codes.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(xcb_, xcb_get_keyboard_mapping(xcb_, first, static_cast<std::uint8_t>(count)), nullptr);
        if (!map) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        std::vector<std::pair<xcb_keycode_t, MediaCommand>> wanted;
        for (int k = 0; k < count; ++k) {
            for (const MediaKey& mk : kMediaKeys) {
                bool has = false;
                // The reply is a flat table with per keysyms for each keycode, so row k starts at
                // k * per. Any column counts, whichever modifier it stands for.
                for (int j = 0; j < per; ++j) has |= syms[k * per + j] == mk.keysym;
                if (has) wanted.emplace_back(static_cast<xcb_keycode_t>(first + k), mk.command);
            }
        }
        std::free(map);
        // Installed before the grabs go out, so that the first key event they bring already meets
        // the filter.
        if (!installedFilter_ && !wanted.empty()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            installedFilter_ = true;
        }
        // All grabs go out first, then their answers are read: one round
        // trip for all keys. A key taken by a desktop daemon already
        // (BadAccess) is left to it: the daemon sends it to us over the bus.
        std::vector<xcb_void_cookie_t> cookies;
        // cookies[i] belongs to wanted[i]; the loop below relies on the two having the same order.
        cookies.reserve(wanted.size());
        for (const auto& [code, command] : wanted)
            cookies.push_back(xcb_grab_key_checked(xcb_, 1, root_, XCB_MOD_MASK_ANY, code, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (xcb_generic_error_t* error = xcb_request_check(xcb_, cookies[i])) {
                std::free(error);
                continue;
            }
            // Holds only keys that were really won, so ReleaseKeys() and the filter leave the
            // others alone.
            grabbed_.push_back(wanted[i]);
        }
    }

    // Can be called repeatedly: the list and the filter flag are cleared, so a second call finds
    // nothing to undo.
    void ReleaseKeys() {
        if (!xcb_) return;
        for (const auto& [code, command] : grabbed_) xcb_ungrab_key(xcb_, code, root_, XCB_MOD_MASK_ANY);
        // xcb buffers requests; without the flush the keys could stay grabbed until something else
        // is sent.
        if (!grabbed_.empty()) xcb_flush(xcb_);
        grabbed_.clear();
        // The application object may already be gone when the bridge is destroyed.
        if (installedFilter_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        installedFilter_ = false;
    }

    // ---- no idle sleep while playing ----------------------------------------------
    // The session's screen saver (or the desktop portal where there is none)
    // keeps the screen on and the session awake; login1 on the system bus
    // keeps the machine from sleeping when idle. Each inhibit goes with the
    // process: the services drop a vanished caller's inhibit, and login1's
    // is a file descriptor of ours.
    enum class Hold { None, Asking, Held };

    // Acts only when the wish changes. A pause and a new start while an answer is still pending
    // send no second request: the state is Asking, not None, and the answer finds wantInhibit_
    // true again.
    void UpdateInhibit() {
        const bool want = state_.status == PlaybackStatus::Playing;
        if (want == wantInhibit_) return;
        wantInhibit_ = want;
        if (want) {
            if (session_ == Hold::None && bus_) AskScreenSaver();
            if (system_ == Hold::None) AskLogin();
        } else {
            ReleaseSession();
            ReleaseLogin();
        }
    }

    void Uninhibit() {
        wantInhibit_ = false;
        ReleaseSession();
        ReleaseLogin();
    }

    // Runs done once the reply or an error is in. The watcher is a child of this object, so it
    // goes with it if no answer has come by then.
    void Watch(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher*)> done) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
            done(w);
            w->deleteLater();
        });
    }

    void AskScreenSaver() {
        session_ = Hold::Asking;
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        m << Q(state_.identity) << QStringLiteral("Playing an audiobook");
        Watch(bus_->asyncCall(m), [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                // session_ stays Asking while the portal is tried, which keeps UpdateInhibit()
                // from starting another request.
                AskPortal();
                return;
            }
            session_ = Hold::Held;
            cookie_ = reply.value();
            // An empty portalRequest_ tells ReleaseSession() to give back the cookie instead of
            // closing a portal request.
            portalRequest_.clear();
            // Playback may have stopped while the question was on its way; the inhibit just
            // granted is then given back at once.
            if (!wantInhibit_) ReleaseSession();
        });
    }

    void AskPortal() {
        // The window may have gone, and bus_ with it, before the screen saver's error arrived.
        if (!bus_) {
            session_ = Hold::None;
            return;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                        QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        constexpr uint kSuspend = 4, kIdle = 8;
        m << QString() << uint{kSuspend | kIdle}
          << QVariantMap{{QStringLiteral("reason"), QStringLiteral("Playing an audiobook")}};
        Watch(bus_->asyncCall(m), [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                session_ = Hold::None;  // nothing to inhibit with on this desktop
                return;
            }
            session_ = Hold::Held;
            // The portal answers with the path of a request object; closing that object is what
            // ends the inhibit.
            portalRequest_ = reply.value().path();
            if (!wantInhibit_) ReleaseSession();
        });
    }

    void ReleaseSession() {
        if (session_ != Hold::Held || !bus_) return;  // an answer still on its way is released when it comes
        session_ = Hold::None;
        QDBusMessage m;
        if (!portalRequest_.isEmpty()) {
            m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), portalRequest_,
                                               QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        } else {
            m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                                               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
            m << cookie_;
        }
        bus_->send(m);
        portalRequest_.clear();
    }

    // Reaches for the system bus on first need and keeps the connection. If that fails,
    // systemBusTried_ stops further tries for the life of this object.
    void AskLogin() {
        if (!systemBus_) {
            if (systemBusTried_) return;
            systemBusTried_ = true;
            // With neither an address nor the usual socket there is no system bus to connect to.
            if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") == nullptr && ::access("/run/dbus/system_bus_socket", F_OK) != 0)
                return;
            QDBusConnection bus = QDBusConnection::systemBus();
            if (!bus.isConnected()) return;
            systemBus_ = std::make_unique<QDBusConnection>(bus);
        }
        system_ = Hold::Asking;
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                        QStringLiteral("/org/freedesktop/login1"),
                                                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        m << QStringLiteral("idle:sleep") << Q(state_.identity) << QStringLiteral("Playing an audiobook")
          << QStringLiteral("block");
        Watch(systemBus_->asyncCall(m), [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (reply.isError()) {
                system_ = Hold::None;
                return;
            }
            system_ = Hold::Held;
            // The inhibit lasts as long as this descriptor is open, so keeping it in the member is
            // what holds it.
            loginFd_ = reply.value();
            if (!wantInhibit_) ReleaseLogin();
        });
    }

    void ReleaseLogin() {
        if (system_ != Hold::Held) return;
        system_ = Hold::None;
        loginFd_ = QDBusUnixFileDescriptor();  // closing our copy ends the inhibit
    }

    std::function<void(const host::InputEvent&)> deliver_;
    xcb_connection_t* xcb_ = nullptr;
    xcb_window_t root_ = 0;
    // Keycode and command of each key won, searched by the event filter.
    std::vector<std::pair<xcb_keycode_t, MediaCommand>> grabbed_;
    bool installedFilter_ = false;
    bool frameShown_ = false;   // a window of the host has shown its picture
    bool keysPending_ = false;  // published, keys not grabbed yet
    host::WindowId window_ = 0;
    MediaState state_;
    // When state_ was taken, on the NowMs() clock; Position() adds the time since then.
    std::int64_t anchorMs_ = 0;
    // Set by the first SetState even if no bus was found; whether there is one is told by bus_.
    bool published_ = false;
    std::unique_ptr<QDBusConnection> bus_;
    QString busName_;
    // What playback wants, as against session_ and system_, which say what has been asked for or
    // granted.
    bool wantInhibit_ = false;
    Hold session_ = Hold::None;
    uint cookie_ = 0;
    QString portalRequest_;
    Hold system_ = Hold::None;
    std::unique_ptr<QDBusConnection> systemBus_;
    bool systemBusTried_ = false;
    QDBusUnixFileDescriptor loginFd_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listener_;
    // A raise that arrived before the first window; SetState sends it on.
    bool raiseAsked_ = false;
    QString artPath_;
    // Upright art waiting for the first SetState, which saves or drops it.
    QImage pendingArt_;
};

DesktopBridge::DesktopBridge(std::function<void(const host::InputEvent&)> deliver, xcb_connection_t* xcb)
    : impl_(std::make_unique<Impl>(std::move(deliver), xcb)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
DesktopBridge::~DesktopBridge() = default;

void DesktopBridge::SetState(host::WindowId id, const host::MediaState& state) { impl_->SetState(id, state); }
void DesktopBridge::SetArt(host::WindowId id, const host::SurfaceView& art) { impl_->SetArt(id, art); }
void DesktopBridge::WindowGone(host::WindowId id) { impl_->WindowGone(id); }
void DesktopBridge::FrameShown() { impl_->FrameShown(); }
bool DesktopBridge::ClaimInstance(const std::string& instance) { return impl_->ClaimInstance(instance); }

}  // namespace host_qt
