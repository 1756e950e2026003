/*
 * Checks names against one pattern before they become docker arguments; the throwing helpers all
 * rest on isDockerName.
 */
#include "services/local_run/docker_names.h"

#include <QRegularExpression>

DockerNameError::DockerNameError(const QString &name)
    : AppError(QStringLiteral("Имя «%1» не годится для docker: нужны латинские буквы, цифры, «_», «.» и «-», "
                              "первой — буква или цифра.")
                   .arg(name))
{
}

bool isDockerName(const QString &name)
{
    // The pattern covers the whole text, so "db\n" fails, as does "-rf" by its first character.
    // The longest name is 1 + 253 = 254 characters.
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9_.-]{0,253}\\z"));
    return form.match(name).hasMatch();
}

const QString &dockerName(const QString &name)
{
    if (!isDockerName(name))
        throw DockerNameError(name);
    return name;
}

QStringList namesAfterOptions(const QStringList &names)
{
    QStringList out{QStringLiteral("--")};
    for (const QString &name : names)
        out << dockerName(name);
    return out;
}
