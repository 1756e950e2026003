#pragma once

#include "ui/common/navigator.h"

#include <QPointer>
#include <QString>

#include <functional>

// What is installed into the files section from outside: the navigator its dialogs open over (the
// screen's) and the project screen's ways to the interview, one prototype, the prototypes and the
// infrastructure. Without a navigator every dialog answers as cancelled; a way not installed does nothing.
class FilesLinks {
public:
    void setNavigator(Navigator *navigator) { _navigator = navigator; }
    Navigator *navigator() const { return _navigator; }

    void setOnOpenInterview(std::function<void()> open) { _openInterview = std::move(open); }
    void setOnOpenPrototype(std::function<void(QString)> open) { _openPrototype = std::move(open); }
    // Where the code-documentation wizard's answer leads; without the infrastructure one, "infra" stays here.
    void setOnOpenPrototypes(std::function<void()> open) { _openPrototypes = std::move(open); }
    void setOnOpenInfrastructure(std::function<void()> open) { _openInfrastructure = std::move(open); }

    const std::function<void()> &openInterview() const { return _openInterview; }
    const std::function<void(QString)> &openPrototype() const { return _openPrototype; }
    const std::function<void()> &openPrototypes() const { return _openPrototypes; }
    const std::function<void()> &openInfrastructure() const { return _openInfrastructure; }

private:
    QPointer<Navigator> _navigator;
    std::function<void()> _openInterview;
    std::function<void(QString)> _openPrototype;
    std::function<void()> _openPrototypes;
    std::function<void()> _openInfrastructure;
};
