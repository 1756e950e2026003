#include "module_host.h"

#include <QCoreApplication>
#include <QLabel>

extern "C" Q_DECL_EXPORT int trelk_module_start(ModuleHost *host, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    auto *root = new QLabel(QStringLiteral("Trelk Helper"));
    root->setAlignment(Qt::AlignCenter);
    host->setRootView(root);
    return 0;
}
