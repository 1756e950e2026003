#pragma once

#include <QPushButton>

#include <functional>

// Takes `page` off the window's navigator when it is the page on top.
void closePage(QWidget *page);

// The arrow at the start of a pushed page's bar ("Назад"); `back` replaces the plain close.
QPushButton *backButton(QWidget *page, QWidget *parent, std::function<void()> back = {});
