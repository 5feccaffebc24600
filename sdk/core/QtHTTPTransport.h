#pragma once

#include "sdk/core/HTTPTransport.h"

#include <memory>

class QNetworkAccessManager;

namespace vrax {

// The HTTP transport over QNetworkAccessManager. Use it on the thread that
// made it (the network manager's thread); only HTTPStreamReply::cancel() may
// come from elsewhere.
class QtHTTPTransport final : public HTTPTransport
{
public:
    // Uses `manager` when given (not owned; it must outlive the transport),
    // else a manager of its own.
    explicit QtHTTPTransport(QNetworkAccessManager *manager = nullptr);
    ~QtHTTPTransport() override;

    Task<HTTPResponse> perform(URLRequest request) override;
    Task<std::unique_ptr<HTTPStreamReply>> open(URLRequest request) override;

    QNetworkAccessManager *networkAccessManager() const { return m_manager; }

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QNetworkAccessManager *m_manager;
};

} // namespace vrax
