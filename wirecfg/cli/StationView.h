#pragma once
// What a station shows on standard output. On a terminal (text format): one line per port,
// redrawn in place (unit, IMEI, step, progress bar), each turning into its result
// ("COM1  A0042  868120030000001  OK  3.4 s", "... FAILED  verify: DEVICE", a bell with a
// failure), and the counts at the bottom (done, failed, left). Otherwise one line per event:
// text, or with --format json one JSON object per line. Device texts are escaped: no control
// character from a device reaches the terminal.
#include "StationEvent.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class StationView : public QObject {
    Q_OBJECT
public:
    enum class Mode { Live, Lines, Json };

    StationView(Mode mode, const QStringList& ports, bool quiet, QObject* parent = nullptr);

    void Show(const StationEvent& event);
    // A message of the station as a whole (it is stopping, for instance).
    void Notice(const QString& text);
    void SetCounts(int done, int failed, int left);
    // The last drawing, then the counts as the last line.
    void Close();

    // Standard output could not be written: why (empty while it could).
    QString Failure() const { return m_failure; }

private:
    struct PortLine {
        QString unit;
        QString imei;
        QString text;  // the step, or the result
        int done = 0;
        int total = 0;  // > 0: a progress bar
        bool kept = false;  // a result (or a unit sent away) stays until the next unit comes
    };

    void ShowLine(const StationEvent& event);
    void ShowJson(const StationEvent& event);
    void Update(const StationEvent& event);
    QString PortText(int port, int width) const;
    QString CountsText() const;
    void Redraw();
    void Write(const QString& text);

    Mode m_mode;
    QStringList m_ports;
    int m_nameWidth = 0;
    bool m_quiet;
    QList<PortLine> m_lines;
    int m_done = 0;
    int m_failed = 0;
    int m_left = -1;
    QString m_notice;
    int m_drawn = 0;  // lines of the last drawing
    QTimer m_redraw;
    QString m_failure;
};
