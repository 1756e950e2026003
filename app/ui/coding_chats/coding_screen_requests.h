/*
 * Declares a widget that keeps two banners, one for the agent's questions and one for permission
 * requests, and holds the screen by reference, so the screen must outlive it.
 */
#pragma once

#include <QWidget>

class CodingScreen;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TintBox;

// The agent's questions and permission requests under the coding screen's messages.
class CodingScreenRequests : public QWidget {
    Q_OBJECT
public:
    CodingScreenRequests(CodingScreen &screen, QWidget *parent);

    void refresh();

private:
    void buildQuestionBanner();
    void buildPermissionBanner();

    CodingScreen &_screen;
    QVBoxLayout *_column;
    TintBox *_questionBanner = nullptr;
    QLabel *_questionText = nullptr;
    TintBox *_permissionBanner = nullptr;
    QLabel *_permissionText = nullptr;
    QPushButton *_always = nullptr;
};
