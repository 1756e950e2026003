#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// A yes/no question of the artifacts screen: the text 480 px wide, "Отмена" and a filled yes button.
struct ArtifactsQuestion {
    QString name;   // the dialog's name
    QString title;
    QString text;
    QString yes;
    QString action; // the yes button's click name
    bool danger = false; // the yes button in the error colour
};

// True only for the yes button; closing otherwise counts as no.
QCoro::Task<bool> askArtifactsQuestion(Navigator *navigator, ArtifactsQuestion question);
