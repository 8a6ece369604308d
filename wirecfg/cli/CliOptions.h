#pragma once
// What wirecfg-cli was asked to do, from its command line.
#include <QString>
#include <QStringList>

struct CliOptions {
    QString command;
    QStringList operands;  // the settings file of diff, apply and backup
    QString port;  // COMn or a device path
    int waitSeconds = 60;
    bool now = false;
    bool quiet = false;
    bool verbose = false;
    bool showSecrets = false;
    bool noSave = false;
    bool dryRun = false;
    bool stay = false;
    QString format = QStringLiteral("ini");
    QString codeFile;
    bool stdoutClosed = false;  // standard output was closed when the program started
};
