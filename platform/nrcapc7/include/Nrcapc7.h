#pragma once

// Client of the video-management platform: log in, walk the platform's units and their resources,
// and stream a file to a storage resource. The operations, their order and their result codes are
// those the station has always used with the platform's own client; underneath, this one speaks
// the small HTTP protocol written down in PROTOCOL.md beside this header.
//
// Every call blocks until the platform answers or a time-out (connect 5 s, whole call 10 s) ends
// it, so call it from a worker thread or under a wait cursor. Results: 0 success, 28673 "send the
// same block again", any other value an error (the C7_ERR_* below, or a code the platform sent).

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define NRCAPC7_API __declspec(dllexport)
#else
#define NRCAPC7_API __attribute__((visibility("default")))
#endif

typedef void *C7HANDLE;

#define C7_OK 0
#define C7_RESEND 28673          /* the platform could not take this block now: send it again */
#define C7_NAME_LEN 128          /* size of every text buffer the calls fill, terminator included */
#define C7_PAGE_SIZE 100         /* units per page of C7_ForkPUList / C7_ForkSubDomainPUList */

/* Errors found by the client itself. */
#define C7_ERR_PARAM 28700       /* null or wrong handle, missing buffer, not initialised */
#define C7_ERR_NETWORK 28701     /* no connection, no answer in time, or an HTTP error status */
#define C7_ERR_TLS 28702         /* the server's certificate was refused or TLS failed */
#define C7_ERR_PROTOCOL 28703    /* the answer was not understood */
/* Errors the platform sends. */
#define C7_ERR_AUTH 28930        /* wrong user, password or enterprise id */
#define C7_ERR_SESSION 28931     /* unknown or closed session */
#define C7_ERR_NO_RESOURCE 28932 /* unknown unit, resource or sub-domain */
#define C7_ERR_REFUSED 28933     /* the resource takes no upload (or the platform refused it) */
#define C7_ERR_STREAM 28934      /* unknown or already stopped stream */

/* Once per owning object before anything else; `buffer` is working memory the caller keeps
   (1 MiB by habit). Also prepares the HTTP stack of the process. */
NRCAPC7_API int C7_Initialize(void *buffer, unsigned int size);
/* Certificate authorities (PEM file) for later HTTPS sessions; null or "" means the system store. */
NRCAPC7_API int C7_SetCAFile(const char *path);

/* `address` is "host:port", or "https://host:port" for a TLS connection. */
NRCAPC7_API int C7_Open(const char *address, const char *user, const char *password, const char *epid,
                        C7HANDLE *session);
/* The same login through the network gate between the station's network and the platform's. */
NRCAPC7_API int C7_OpenByGateway(const char *address, const char *user, const char *password, const char *epid,
                                 C7HANDLE *session);
/* `*single` non-zero: the platform has one producing unit (fetch it with C7_ForkOnePU). */
NRCAPC7_API int C7_GetPlatformType(C7HANDLE session, int *single);
NRCAPC7_API int C7_ForkOnePU(C7HANDLE session, const char *puid, C7HANDLE *unit);
/* `*count` in: room in `units` (0 means C7_PAGE_SIZE); out: handles written. A full page means
   more follow at `start` + count. */
NRCAPC7_API int C7_ForkPUList(C7HANDLE session, C7HANDLE *units, unsigned int *count, unsigned int start);
/* `*count` in: room in `names`; out: names written. */
NRCAPC7_API int C7_GetSubDomain(C7HANDLE session, char (*names)[C7_NAME_LEN], unsigned int *count);
NRCAPC7_API int C7_ForkSubDomainPUList(C7HANDLE session, const char *domain, C7HANDLE *units, unsigned int *count,
                                       unsigned int start);

/* Units and their child resources are both resources; buffers hold C7_NAME_LEN bytes. */
NRCAPC7_API int C7_GetResourcePUID(C7HANDLE resource, char *puid);
NRCAPC7_API int C7_GetResourceType(C7HANDLE resource, char *type);
NRCAPC7_API int C7_GetResourceUsable(C7HANDLE resource, int *usable);
NRCAPC7_API int C7_GetResourceName(C7HANDLE resource, char *name);
/* `*count` in: room in `resources` (0 means C7_PAGE_SIZE); out: handles written. */
NRCAPC7_API int C7_ForkPUResource(C7HANDLE unit, C7HANDLE *resources, unsigned int *count);

/* Opens an upload stream to `target`; times are seconds since the epoch. */
NRCAPC7_API int C7_SC_UploadFile(C7HANDLE session, C7HANDLE target, unsigned int begin, unsigned int end,
                                 const char *description, const char *purpose, const char *extension,
                                 C7HANDLE *stream);
/* One block of the file; length 0 ends the file, and its answer says whether the platform kept it. */
NRCAPC7_API int C7_SendUpLoadFile(C7HANDLE stream, const char *data, unsigned int length);
/* Closes the stream and frees its handle. */
NRCAPC7_API int C7_StopStream(C7HANDLE stream);
/* Ends the session and frees it with every unit and resource handle forked from it. */
NRCAPC7_API int C7_Close(C7HANDLE session);

#ifdef __cplusplus
}
#endif
