#pragma once
// How a window program of the package names and describes itself: its command, desktop entry
// and icon, and the texts its window shows (caption, welcome line, about box). wirecfg's
// AppInfo and hostbench's HostbenchInfo each hold one.
#include <QString>

struct ProgramInfo {
    QString command;  // the executable and the application name: "wirecfg"
    QString desktopFileName;  // the desktop entry without ".desktop": "com.tolvane.wirecfg"
    QString icon;  // the icon in the common resources, for ProgramIcon: ":/icons/wirecfg"
    QString maker;  // "Tolvane"
    QString name;  // the program's name: "DTU参数配置工具"
    QString versionMark;  // the version mark of the window caption: "V2.43(N)"
    QString aboutVersion;  // the version of the about box's version line: "1.43"
    QString webAddress;  // the maker's web address shown in the window
    QString withoutDisplay;  // what runs without a display: "wirecfg-cli"

    // The window caption: the maker's name, the program's name and the version mark.
    QString WindowTitle() const;
    // "欢迎使用", the maker's name, the program's name and a full-width "！".
    QString WelcomeLine() const;
};
