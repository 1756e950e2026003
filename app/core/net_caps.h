#pragma once

#include "core/app_error.h"

#include <QtGlobal>

// The cap of each kind of network read, in one table (core/net_caps.cpp), as the file layer has its
// own: a reply or a request past its cap is refused as soon as its length or its bytes pass it, and
// what was held of it is let go. The platform client (HttpClient, HttpStream) and the loopback viewer
// servers read only through it.
namespace netcaps {

enum class Cap {
    api,        // a platform reply read whole: records, lists, a document's content, a prototype's page
    model,      // a language model's reply
    image,      // an image service's generations reply, with its picture inline in base64
    picture,    // one picture, fetched from an address or decoded from base64
    small,      // a short reply of another service: the update site's files, an agent's usage
    viewerHead, // the request line and headers of a request to a loopback viewer server
    viewerBody, // the body of such a request
};
qint64 capOf(Cap cap);

} // namespace netcaps

// A reply (or a request to a viewer server) past its cap.
class TooLargeError : public AppError {
public:
    explicit TooLargeError(qint64 cap);
    qint64 cap() const { return _cap; }

private:
    qint64 _cap;
};
