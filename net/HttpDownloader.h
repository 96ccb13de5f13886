// The fetcher interface: retrieves one resource by URL and delivers its body to a file or to
// memory. Results are ints: 1 success, 0 failure; each failure is a line in the calling
// thread's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMimeType;

class IHttpDownloader {
public:
    virtual ~IHttpDownloader() = default;

    // Closes what the last call opened, then opens the URL; 1 only for HTTP status "200".
    virtual int OpenUrl(const std::wstring& url) = 0;

    // Classifies the open resource by its content type into *pMimeType.
    virtual int GetMimeType(CMimeType* pMimeType) = 0;

    // Streams the open resource's body into the file at path, creating its folders.
    virtual int SaveToFile(const std::wstring& path) = 0;

    // Reads the open resource's body into buffer (emptied first).
    virtual int ReadToBuffer(std::vector<uint8_t>& buffer) = 0;

    // Proxy settings for the open HTTP resource. Requests take their proxy from the environment
    // (http_proxy, https_proxy, no_proxy), so an implementation may accept and ignore these.
    virtual int SetHttpProxy(int useProxy, const std::wstring& host, uint16_t port,
                             const std::wstring& user, const std::wstring& password) = 0;

    // Opens a fixed, well-known address; as OpenUrl.
    virtual int CheckConnection() = 0;
};
