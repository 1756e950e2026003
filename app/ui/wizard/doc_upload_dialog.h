#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// The review of a staged document upload (dialog "doc-upload", 720 px wide): the conversion note, what
// changes against the current version, the extracted text, and the choice. True only when the user
// chose "Да, использовать"; an upload without text offers "Закрыть" alone.
QCoro::Task<bool> showUploadReview(Navigator *navigator, Json review, QString fileName);
