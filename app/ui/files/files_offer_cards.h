#pragma once

class FilesScreenState;
class QWidget;

// The offer card the documents pane shows now (import or code documentation), or null when none.
QWidget *filesOfferCard(FilesScreenState *state, QWidget *parent);
