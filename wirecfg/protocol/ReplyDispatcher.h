#pragma once
// The one place where wirecfg reacts to what the device sends: one pass over each batch
// of replies (bytes that arrived with less than the quiet time between them).
#include <QByteArray>

class IConfigWindow;

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(IConfigWindow& window) : m_window(window) {}

    // Handles one batch; the caller has already taken it out of ReplyBuffer.
    void ProcessBatch(const QByteArray& batch);

    // The error notice was shown for the current run of batches that contain "ERROR".
    bool ErrorShown() const { return m_errorShown; }

private:
    void HandleVersion(const QByteArray& batch);
    void HandleStatus(const QByteArray& batch);
    void HandleIpAddress(const QByteArray& batch);
    void HandleTestProgress(const QByteArray& batch);

    IConfigWindow& m_window;
    bool m_errorShown = false;
};
