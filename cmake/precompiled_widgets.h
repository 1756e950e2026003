// Precompiled for the module's screens: app_base's set plus the widgets they are built from.
#pragma once

#include "precompiled_base.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
