#pragma once
// wirecfg-cli's run of one command: read what it needs before the port is touched (the
// settings file, the security code), open the port (for this process alone), make sure the
// device is in configuration mode, log in, read the parameters, run the command, and leave
// the device as it was found; the results go to standard output at the end.
#include "CliExit.h"
#include "CliOptions.h"
#include "CliOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class CliSession;

class CliTool {
public:
    explicit CliTool(CliOptions options);
    ~CliTool();

    int Run();

    // Reads the settings file (a path, or - for standard input) once and checks it before a
    // port is touched: exit 1, naming the line and the parameter, for a file that is not a
    // settings file of this device or holds a value the pages would refuse.
    static int ReadSettingsFile(CliOutput& out, const QString& path, QByteArray* bytes);

private:
    int RunCommand();
    int ReadCode();

    CliOptions m_options;
    CliOutput m_out;
    std::unique_ptr<CliSession> m_device;
    QByteArray m_fileBytes;  // the settings file, read once
    QString m_code;  // the security code, read before the port is opened
};
