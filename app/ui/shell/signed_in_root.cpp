/*
 * Holds one program-wide factory for the signed-in screen; with none set, each call returns a new
 * parentless host for the caller to own.
 */
#include "ui/shell/signed_in_root.h"

#include <QWidget>

namespace {

std::function<QWidget *()> &factory()
{
    static std::function<QWidget *()> make;
    return make;
}

} // namespace

QWidget *createSignedInRoot()
{
    if (factory())
        return factory()();
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("signedInHost"));
    return host;
}

void setSignedInRootFactory(std::function<QWidget *()> make)
{
    factory() = std::move(make);
}
