/*
 * Plays a list of URLs one after another on a QMediaPlayer and reports one play state for the
 * whole list. Requests to stop, load or start go through pipelineStop(), pipelineSource() and
 * pipelinePlay(), which keep them back while a source is loading; releaseHeld() sends them on.
 * Player signals come back through onStatus() and onError() and can lead to passOver(), which
 * steps to the next entry or halts. Each load has a number in `m_loads`, by which late timers and
 * queued calls of an earlier load know that they are out of date.
 */
#include "platform/media/media_player.h"

#include <QAudioOutput>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QLoggingCategory>
#include <QMetaObject>

namespace platform::media {

namespace {
Q_LOGGING_CATEGORY(lcMedia, "zemtu.media")
constexpr std::chrono::milliseconds kLoadBound{5000};
// How long a held request waits for the source before it to leave loading.
constexpr std::chrono::milliseconds kHoldBound{3000};

std::function<bool()>& availableOverride()
{
    static std::function<bool()> fn;
    return fn;
}
} // namespace

// The playback state decides first; the media status only splits a stopped player. Stopped with
// LoadedMedia is PlayReady, stopped with EndOfMedia, NoMedia or InvalidMedia is PlayStopped.
int MapPlayState(QMediaPlayer::PlaybackState state, QMediaPlayer::MediaStatus status)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        return PlayPlaying;
    case QMediaPlayer::PausedState:
        return PlayPaused;
    case QMediaPlayer::StoppedState:
        break;
    }
    switch (status) {
    case QMediaPlayer::LoadingMedia:
        return PlayTransitioning;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
        return PlayReady;
    default:
        return PlayStopped;
    }
}

bool IsPlayerAvailable()
{
    if (availableOverride())
        return availableOverride()();
    // The media back end a process loads does not change while it runs: one probe answers
    // every later ask (a probe builds a whole player pipeline).
    static const bool available = [] {
        QMediaPlayer probe;
        return probe.isAvailable();
    }();
    return available;
}

// An empty function brings the real probe back. The given function is asked anew each time, unlike
// the probe, whose answer is kept.
void SetPlayerAvailableForTests(std::function<bool()> answer)
{
    availableOverride() = std::move(answer);
}

// Local paths are compared as text after cleaning: "/a/../b.mp3" equals "/b.mp3", but a symbolic
// link and its target differ. Other URLs must be equal as they are.
bool SameMedia(const QUrl& a, const QUrl& b)
{
    if (a.isLocalFile() && b.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
    return a == b;
}

std::unique_ptr<PlayList> PlayList::Create()
{
    if (!IsPlayerAvailable())
        return nullptr;
    return std::unique_ptr<PlayList>(new PlayList());
}

PlayList::PlayList()
{
    // Made once and passed to each new player, so volume and mute survive renewPlayer().
    m_audio = new QAudioOutput(this);
    renewPlayer();
}

// Puts a fresh player with the same audio and video outputs in place of the old one. The source is
// not carried over; the caller has to load one.
void PlayList::renewPlayer()
{
    if (m_player) {
        // Cut off first, so that stopping the old player sends no status into the list.
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->setAudioOutput(nullptr);
        m_player->deleteLater();
    }
    m_player = new QMediaPlayer(this);
    m_sourceLoading = false; // a new pipeline has nothing loading
    m_player->setAudioOutput(m_audio);
    if (m_videoOutput)
        m_player->setVideoOutput(m_videoOutput.data());
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &PlayList::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &PlayList::onError);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { scheduleReport(); });
    connect(m_player, &QMediaPlayer::positionChanged, this, &PlayList::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlayList::durationChanged);
    emit playerRenewed();
}

void PlayList::setVideoOutput(QObject* output)
{
    m_videoOutput = output;
    m_player->setVideoOutput(output);
}

PlayList::~PlayList()
{
    disconnect(m_player, nullptr, this, nullptr);
    if (!pipelineBusy())
        m_player->stop();
}

// The flag is needed beside the status: once kHoldBound has passed it is cleared, and requests go
// through even though the player still says LoadingMedia.
bool PlayList::pipelineBusy() const
{
    return m_sourceLoading && m_player->mediaStatus() == QMediaPlayer::LoadingMedia;
}

// Held as well when something is already waiting, so that requests keep their order. The slot has
// room for one action: this stop replaces a waiting play but leaves a waiting source in place.
void PlayList::pipelineStop()
{
    if (m_held.any || pipelineBusy()) {
        m_held.any = true;
        m_held.action = HeldAction::Stop;
        return;
    }
    m_player->stop();
}

// The held requests are one slot, not a queue: while A loads, a request for B, a play and a
// request for C leave just C, with no action.
void PlayList::pipelineSource(const QUrl& url)
{
    if (m_held.any || pipelineBusy()) {
        m_held.any = true;
        m_held.source = true;
        m_held.url = url;
        m_held.action = HeldAction::None; // a new source starts stopped
        return;
    }
    m_player->setSource(url);
    const quint64 set = ++m_sourceSets;
    m_sourceLoading = !url.isEmpty() && m_player->mediaStatus() == QMediaPlayer::LoadingMedia;
    if (m_sourceLoading) {
        QTimer::singleShot(kHoldBound, this, [this, set] {
            if (set != m_sourceSets || !m_sourceLoading)
                return;
            qCWarning(lcMedia) << "source still loading after" << kHoldBound.count() << "ms; going on";
            m_sourceLoading = false;
            releaseHeld();
        });
    }
}

void PlayList::pipelinePlay()
{
    if (m_held.any || pipelineBusy()) {
        m_held.any = true;
        m_held.action = HeldAction::Play;
        return;
    }
    m_player->play();
}

void PlayList::releaseHeld()
{
    if (!m_held.any || pipelineBusy())
        return;
    // Emptied before anything is sent: the pipeline calls below would see `any` still set and hold
    // themselves again.
    const Held held = std::exchange(m_held, Held());
    // This branch also covers a held stop, since the new source starts stopped. If that source is
    // loading at once, a held play goes back into the slot below.
    if (held.source) {
        m_player->stop();
        pipelineSource(held.url);
    } else if (held.action == HeldAction::Stop) {
        m_player->stop();
    }
    if (held.action == HeldAction::Play)
        pipelinePlay();
    scheduleReport();
}

QUrl PlayList::entry(int index) const
{
    return index >= 0 && index < count() ? m_entries[static_cast<size_t>(index)] : QUrl();
}

int PlayList::indexOf(const QUrl& url) const
{
    for (int i = 0; i < count(); ++i)
        if (SameMedia(m_entries[static_cast<size_t>(i)], url))
            return i;
    return -1;
}

qint64 PlayList::currentDuration() const
{
    return m_current >= 0 ? m_player->duration() : 0;
}

void PlayList::append(const QUrl& url)
{
    m_entries.push_back(url);
}

void PlayList::insert(int index, const QUrl& url)
{
    index = std::clamp(index, 0, count());
    m_entries.insert(m_entries.begin() + index, url);
    // The current entry is pushed along: when it is at 2, an insert at 2 makes it 3. A current of
    // -1 never moves.
    if (m_current >= index)
        ++m_current;
}

bool PlayList::removeAt(int index)
{
    if (index < 0 || index >= count())
        return false;
    m_entries.erase(m_entries.begin() + index);
    if (index < m_current) {
        --m_current;
    } else if (index == m_current) {
        // The playing entry is gone: what plays stops, the list keeps its place.
        m_current = -1;
        m_wantPlay = false;
        // A new number that is handled at once: pending failures and timers of the removed entry
        // no longer match, and passOver() ignores the player's last signals.
        ++m_loads;
        m_handled = m_loads;
        pipelineStop();
        pipelineSource(QUrl());
        m_halted = true;
    }
    return true;
}

bool PlayList::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count())
        return false;
    if (from == to)
        return true;
    const QUrl url = m_entries[static_cast<size_t>(from)];
    m_entries.erase(m_entries.begin() + from);
    m_entries.insert(m_entries.begin() + to, url);
    // `to` is the place in the finished list. With 2 current, moving 1 to 3 makes it 1, and moving
    // 3 to 1 makes it 3.
    if (m_current == from)
        m_current = to;
    else if (from < m_current && to >= m_current)
        --m_current;
    else if (from > m_current && to <= m_current && m_current >= 0)
        ++m_current;
    return true;
}

void PlayList::clear()
{
    m_entries.clear();
    m_current = -1;
    m_wantPlay = false;
    ++m_loads;
    m_handled = m_loads;
    pipelineStop();
    pipelineSource(QUrl());
    m_halted = true;
    scheduleReport();
}

void PlayList::load(int index)
{
    m_current = index;
    ++m_loads;
    m_halted = false;
    const QUrl url = entry(index);
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
        // A file that went after it was listed never reaches the pipeline: passed over.
        pipelineSource(QUrl());
        // Queued, so this returns before passOver() loads the next entry; a run of missing files
        // then does not nest calls.
        failLater(QStringLiteral("the file is gone"));
        scheduleReport();
        return;
    }
    pipelineSource(url);
    scheduleReport();
}

void PlayList::open(const QUrl& url)
{
    int index = indexOf(url);
    if (index < 0) {
        m_entries.clear();
        m_entries.push_back(url);
        index = 0;
    }
    m_wantPlay = false;
    pipelineStop();
    load(index);
}

bool PlayList::playItem(int index)
{
    if (index < 0 || index >= count())
        return false;
    pipelineStop();
    load(index);
    // Set before the queued failure of load() can run, so a missing file leads on to the next
    // entry.
    m_wantPlay = true;
    pipelinePlay();
    return true;
}

bool PlayList::play()
{
    if (m_entries.empty())
        return false;
    if (m_current < 0)
        load(0);
    m_wantPlay = true;
    m_halted = false;
    watchLoad();
    pipelinePlay();
    return true;
}

bool PlayList::stop()
{
    m_wantPlay = false;
    // The player may still have its media loaded and would map to PlayReady; this flag makes
    // report() say PlayStopped.
    m_halted = true;
    pipelineStop();
    scheduleReport();
    return true;
}

bool PlayList::pause()
{
    if (m_current < 0 || pipelineBusy() || m_player->playbackState() != QMediaPlayer::PlayingState)
        return false;
    // Not wanted to play on while held: no bound passes the entry over meanwhile.
    m_wantPlay = false;
    m_player->pause();
    scheduleReport();
    return true;
}

bool PlayList::paused() const
{
    return m_player->playbackState() == QMediaPlayer::PausedState;
}

qint64 PlayList::position() const
{
    return m_current >= 0 ? m_player->position() : 0;
}

void PlayList::setPosition(qint64 ms)
{
    if (m_current < 0 || pipelineBusy() || !m_player->isSeekable())
        return;
    const qint64 duration = m_player->duration();
    m_player->setPosition(std::clamp<qint64>(ms, 0, duration > 0 ? duration : ms));
}

float PlayList::volume() const
{
    return m_audio->volume();
}

void PlayList::setVolume(float volume)
{
    m_audio->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

bool PlayList::muted() const
{
    return m_audio->isMuted();
}

void PlayList::setMuted(bool muted)
{
    m_audio->setMuted(muted);
}

// Finishes the current load: an empty reason means it played to its end, any other that it failed.
// With three entries and play wanted, index 1 leads to 2, and 2 ends the list; it does not wrap.
void PlayList::passOver(const QString& reason)
{
    if (m_handled == m_loads)
        return;
    m_handled = m_loads;
    if (!reason.isEmpty()) {
        qCWarning(lcMedia) << "passing over" << entry(m_current).toString() << ":" << reason;
        emit entryFailed(entry(m_current), reason);
    } else {
        emit entryEnded(entry(m_current));
    }
    if (m_wantPlay && m_current + 1 < count()) {
        if (!reason.isEmpty()) {
            renewPlayer(); // a failed pipeline fails the next source too
            load(m_current + 1);
            watchLoad();
            pipelinePlay();
        } else {
            load(m_current + 1);
            watchLoad();
            pipelinePlay();
        }
    } else {
        m_wantPlay = false;
        m_halted = true;
        pipelineStop();
    }
    scheduleReport();
}

void PlayList::onStatus(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::LoadingMedia)
        m_sourceLoading = false;
    if (m_held.source) {
        // The source that reports is being replaced: its end or failure is not the list's.
        releaseHeld();
        scheduleReport();
        return;
    }
    releaseHeld();
    // The end is handled at once; a failure is queued, because onError() may report it too.
    if (status == QMediaPlayer::EndOfMedia)
        passOver(QString());
    else if (status == QMediaPlayer::InvalidMedia)
        failLater(m_player->errorString().isEmpty() ? QStringLiteral("invalid media") : m_player->errorString());
    scheduleReport();
}

// A load that neither plays nor fails within its bound is passed over, so the list goes on.
void PlayList::watchLoad()
{
    // If another load began or playing is no longer wanted, the timer does nothing. Loaded,
    // buffering or buffered media count as an answer and are left alone.
    const quint64 load = m_loads;
    QTimer::singleShot(kLoadBound, this, [this, load] {
        if (load != m_loads || !m_wantPlay)
            return;
        const auto status = m_player->mediaStatus();
        if (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::NoMedia || status == QMediaPlayer::StalledMedia)
            passOver(QStringLiteral("no answer while loading"));
    });
}

// One failure comes as an error and an invalid status, in either order: both are in before a
// queued call runs, and the load they belong to is passed over once.
void PlayList::failLater(const QString& reason)
{
    // The number is taken now. If both reports carry 4 and the first moves the list on to 5, the
    // second finds 4 out of date.
    const quint64 load = m_loads;
    QMetaObject::invokeMethod(this, [this, load, reason] {
        if (load == m_loads)
            passOver(reason);
    }, Qt::QueuedConnection);
}

void PlayList::onError(QMediaPlayer::Error error, const QString& text)
{
    if (error == QMediaPlayer::NoError || m_current < 0 || m_held.source)
        return;
    failLater(text.isEmpty() ? QStringLiteral("error %1").arg(int(error)) : text);
}

// Qt reports a file's end as a stop and then a status; the state is read once both are in, so
// the step to the next entry shows no stop between them.
void PlayList::scheduleReport()
{
    if (m_reportQueued)
        return;
    m_reportQueued = true;
    QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
}

void PlayList::report()
{
    // Cleared first, so a change made by a slot below queues a new report.
    m_reportQueued = false;
    int state = MapPlayState(m_player->playbackState(), m_player->mediaStatus());
    if (m_halted && m_player->playbackState() == QMediaPlayer::StoppedState)
        state = PlayStopped; // a stopped media is not ready again until it is loaded anew
    // Between entries of a list that plays on, nothing but playing is reported.
    if (m_wantPlay && state != PlayPaused)
        state = m_player->playbackState() == QMediaPlayer::PlayingState ? PlayPlaying : m_reported;
    const bool playingNow = m_player->playbackState() == QMediaPlayer::PlayingState && m_current >= 0;
    if (state == m_reported) {
        // From one entry to the next the state stays PlayPlaying, so entryStarted() announces the
        // new entry, once for its load.
        if (playingNow && state == PlayPlaying && m_startedLoad != m_loads) {
            m_startedLoad = m_loads;
            emit entryStarted(entry(m_current));
        }
        return;
    }
    m_reported = state;
    // The state change itself announces this entry; marking it keeps the next report from sending
    // entryStarted() as well.
    if (playingNow)
        m_startedLoad = m_loads;
    emit playStateChanged(state);
}

} // namespace platform::media
