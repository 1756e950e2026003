#pragma once

#include <QString>

// A project's slug, its address on the platform: lower-case Latin letters, digits and single hyphens,
// at most 30 characters. The platform judges the rest (the minimum length) when the project is made.

// The slug of a project name: Cyrillic transliterated, everything else outside [a-z0-9] a hyphen,
// no hyphen at either end.
QString slugFromName(const QString &name);
// What typing in the slug field leaves: separators become one hyphen, other signs are dropped; a
// final hyphen stays (the user may go on typing).
QString slugInput(const QString &text);

// One edit of the slug field: the text and selection the field takes after the user's edit.
struct SlugEdit {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool keepsComposing = false; // the input method's composing range stays as typed
};
// `cursor` is the edit's selection end (below 0: none). A text that passes the filter keeps its
// selection; a filtered one gets a collapsed caret after what the filter left of the text before it.
SlugEdit slugEdit(const QString &text, int selectionStart, int selectionEnd);
