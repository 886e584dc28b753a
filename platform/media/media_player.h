// A player over QMediaPlayer with a play list of our own (Qt 6 has none): the entries play one
// after another, an entry that cannot be played is logged and passed over, and the state that
// listeners see is stopped only when the list ends or on a stop.
#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QAudioOutput;

namespace platform::media {

// Play states as the player's listeners know them.
enum PlayState : int {
    PlayUndefined = 0,
    PlayStopped = 1,
    PlayPaused = 2,
    PlayPlaying = 3,
    PlayTransitioning = 9,
    PlayReady = 10,
};

// The one mapping of Qt's playback state and media status onto a play state.
int MapPlayState(QMediaPlayer::PlaybackState state, QMediaPlayer::MediaStatus status);

// Whether a player can be made (QMediaPlayer::isAvailable); tests replace the answer.
bool IsPlayerAvailable();
void SetPlayerAvailableForTests(std::function<bool()> answer); // empty: the real answer

// Two entries name one file when their local paths are the same once cleaned.
bool SameMedia(const QUrl& a, const QUrl& b);

class PlayList : public QObject {
    Q_OBJECT
public:
    // nullptr when no player can be made.
    static std::unique_ptr<PlayList> Create();
    ~PlayList() override;

    int count() const { return static_cast<int>(m_entries.size()); }
    QUrl entry(int index) const;
    int indexOf(const QUrl& url) const; // -1 when not in the list
    int current() const { return m_current; }
    int playState() const { return m_reported; }
    // The current entry's duration in milliseconds, 0 when unknown.
    qint64 currentDuration() const;

    void append(const QUrl& url);
    void insert(int index, const QUrl& url);
    bool removeAt(int index);
    bool move(int from, int to);
    void clear();

    // Makes the entry current without playing; a URL not in the list replaces the list.
    void open(const QUrl& url);
    bool playItem(int index);
    bool play();
    bool stop();
    // Holds the current entry where it is; play() goes on from there.
    bool pause();
    bool paused() const;
    // Of the current entry, in milliseconds.
    qint64 position() const;
    void setPosition(qint64 ms);
    // 0.0 to 1.0; volume and mute outlive a renewed player.
    float volume() const;
    void setVolume(float volume);
    bool muted() const;
    void setMuted(bool muted);

    QMediaPlayer* player() const { return m_player; }
    // Where the video goes (a QVideoWidget or sink); kept across renewed players; nullptr none.
    void setVideoOutput(QObject* output);
    QObject* videoOutput() const { return m_videoOutput; }

signals:
    void playStateChanged(int state);
    void entryFailed(const QUrl& url, const QString& reason);
    void entryEnded(const QUrl& url);
    void playerRenewed(); // player() is a new object after a failed entry
    // The next entry of a list that plays on has started (the state stays playing meanwhile).
    void entryStarted(const QUrl& url);
    // The current entry's position and duration (milliseconds), whichever player plays it.
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);

private:
    PlayList();
    void load(int index);
    void onStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString& text);
    void passOver(const QString& reason);
    void failLater(const QString& reason);
    void renewPlayer();
    void watchLoad();
    void scheduleReport();
    void report();
    // Calls that reach the pipeline. While a source we set is still loading (its decoder adds
    // its pads on a streaming thread), a stop or a new source would flush that pipeline under
    // the decoder and can deadlock the backend: the calls are held, only the latest request is
    // kept, and it is applied once the status leaves loading (or after a bound).
    void pipelineStop();
    void pipelineSource(const QUrl& url);
    void pipelinePlay();
    bool pipelineBusy() const;
    void releaseHeld();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QPointer<QObject> m_videoOutput;
    bool m_halted = true; // stopped by a stop or the list's end, not just loaded
    std::vector<QUrl> m_entries;
    int m_current = -1;
    bool m_wantPlay = false;
    bool m_reportQueued = false;
    quint64 m_loads = 0;   // counts loads, so one end or failure is handled once
    quint64 m_handled = 0;
    int m_reported = PlayStopped;
    quint64 m_startedLoad = 0; // the load whose playing was last told
    enum class HeldAction { None, Stop, Play };
    struct Held {
        bool any = false;
        bool source = false;
        QUrl url;
        HeldAction action = HeldAction::None;
    };
    Held m_held;
    bool m_sourceLoading = false;
    quint64 m_sourceSets = 0; // tells a bound's timer whether its source is still the last one
};

} // namespace platform::media
