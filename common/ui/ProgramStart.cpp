/*
 * Holds back Qt's log messages while the application starts and turns a fatal one into the
 * one-line no-display report, and also names the application and checks whether a display is
 * named. The StartGuard constructor fills g_info and g_held and installs HoldMessage; Release
 * restores the earlier handler, replays the held messages in order and clears both, so HoldMessage
 * must only run between the two.
 */
#include "ProgramStart.h"

#include "ProgramIcon.h"
#include "ProgramVersion.h"

#include <QList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ProgramStart {

namespace {

// A copy of each message's context fields, so that Release can rebuild a context after the
// original call has returned.
struct HeldMessage {
    QtMsgType type;
    int line;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    QString text;
};

const ProgramInfo* g_info = nullptr;
QtMessageHandler g_previous = nullptr;
QList<HeldMessage>* g_held = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && g_info) {
        // Qt gives up when no platform plugin starts; the first reason it gave (the display
        // it could not reach) is the useful part.
        QString why = QStringLiteral("no Qt platform plugin could be started");
        // With DISPLAY=:9 set and no qt.qpa message held, the reason reads "no Qt platform plugin
        // could be started for DISPLAY=:9".
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
            if (!qEnvironmentVariableIsEmpty(name))
                why += QStringLiteral(" for %1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
        }
        for (const HeldMessage& held : std::as_const(*g_held)) {
            if (held.category.startsWith("qt.qpa")) {
                why = held.text;
                break;
            }
        }
        ReportNoDisplay(*g_info, why);
        // std::_Exit ends the process at once, without running destructors or atexit handlers.
        std::_Exit(kExitNoDisplay);
    }
    HeldMessage held{type, context.line, context.category, context.file, context.function, text};
    g_held->append(held);
}

}  // namespace

void Describe(const ProgramInfo& info)
{
    QApplication::setApplicationName(info.command);
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    QApplication::setOrganizationName(info.maker);
    QApplication::setDesktopFileName(info.desktopFileName);
    QApplication::setWindowIcon(ProgramIcon(info.icon));
}

bool DisplayNamed(int argc, char* argv[])
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    for (int i = 1; i < argc; ++i) {
        // The strncmp over 10 characters also accepts the "-platform=name" form.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    }
    return false;
}

void ReportNoDisplay(const ProgramInfo& info, const QString& why)
{
    const QString line = QStringLiteral("%1: no display found (%2); %3 runs without one\n")
                             .arg(info.command, why, info.withoutDisplay);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

StartGuard::StartGuard(const ProgramInfo& info)
{
    g_info = &info;
    g_held = new QList<HeldMessage>;
    g_previous = qInstallMessageHandler(HoldMessage);
}

StartGuard::~StartGuard() { Release(); }

void StartGuard::Release()
{
    // Release may run twice, once by hand and once from the destructor; the second call does
    // nothing.
    if (!m_active)
        return;
    m_active = false;
    // The earlier handler goes back first, so the replayed messages reach it instead of being held
    // again.
    qInstallMessageHandler(g_previous);
    for (const HeldMessage& held : std::as_const(*g_held)) {
        // An empty field is passed as null rather than as an empty string.
        const QMessageLogContext context(held.file.isEmpty() ? nullptr : held.file.constData(), held.line,
                                         held.function.isEmpty() ? nullptr : held.function.constData(),
                                         held.category.isEmpty() ? nullptr : held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    delete g_held;
    g_held = nullptr;
    g_info = nullptr;
}

}  // namespace ProgramStart
