#pragma once

// The replies the company model decodes itself: the company reply (company
// read, profile write, pause and resume) with the pause scope beside the
// company's fields, and the pause preview. A reply that does not decode
// throws AppError (unexpectedResponse, recovery retry) carrying the reply's
// status: the platform did answer, so the write's key is retired.

#include "app/company/CompanyPauseScope.h"
#include "app/company/CompanyProfile.h"

#include "sdk/core/HTTPTransport.h"

#include <optional>

namespace velko {

struct CompanyReply
{
    CompanyProfile profile;
    std::optional<CompanyPauseScope> pauseScope; // a broken scope is dropped, never fails the reply
};

CompanyReply companyReplyOf(const vrax::HTTPResponse &reply);
// The scope of the pause preview; none when the reply names none. A
// "pause_scope" that is not an object fails the reply.
std::optional<CompanyPauseScope> pausePreviewOf(const vrax::HTTPResponse &reply);

} // namespace velko
