#pragma once

class QColor;
class QLabel;
class QString;
class QWidget;

// The one banner of every screen: a success, error or warning line in `colour`, tinted behind, the
// text made legible on the theme's surface; it wraps and can be selected. Its style is its own, so
// any object name (`name`, for tests) keeps it.
QLabel *messageBanner(const QString &text, const QColor &colour, QWidget *parent, const char *name);
