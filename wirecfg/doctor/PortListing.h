#pragma once
// The listing of COM1 to COM9 with the doctor's verdict on each (wirecfg-cli ports): the
// device path, a verdict word for scripts, the adapter, and why a port cannot be used with the
// fix, or the other programs that have it open.
#include "PortDoctor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct PortReport {
    int portNumber = 0;  // n of COMn
    QString path;  // the device COMn resolves to; empty when none
    QString verdict;  // "ok", "absent", "permission", "busy", "modemmanager", "error"
    QString adapter;  // one line describing the adapter; empty when nothing is known
    QString why;  // the serial layer's text and the fix ("; " between them); empty when usable
};

// paths: the device of COM1 … COM9 (empty: none). tryOpen opens and closes COMn at its path
// and gives the serial layer's text of a failure, or an empty text when the port opened.
QList<PortReport> ListPorts(const QStringList& paths, const ISystemFacts& facts,
                            const std::function<QString(int portNumber, const QString& path)>& tryOpen);
