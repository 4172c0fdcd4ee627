// Our stand-in declarations of the CoreFoundation calls and values the first-build
// dialog uses, for systems without CoreFoundation (CoreFoundation.h includes it
// there). Each matches the system's header: the Apple build compares them
// (CoreFoundationMatch.cpp).
#pragma once

#include <cstdint>

typedef unsigned char UInt8;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef unsigned char Boolean;
typedef UInt32 CFStringEncoding;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFURL* CFURLRef;

enum { kCFStringEncodingUTF8 = 0x08000100 };
typedef enum { kCFURLPOSIXPathStyle = 0 } CFURLPathStyle;

enum {
    kCFUserNotificationStopAlertLevel = 0,
    kCFUserNotificationNoteAlertLevel = 1,
    kCFUserNotificationCautionAlertLevel = 2,
    kCFUserNotificationPlainAlertLevel = 3,
};

enum {
    kCFUserNotificationDefaultResponse = 0,
    kCFUserNotificationAlternateResponse = 1,
    kCFUserNotificationOtherResponse = 2,
    kCFUserNotificationCancelResponse = 3,
};

extern const CFAllocatorRef kCFAllocatorDefault;

// A string object holding a copy of the bytes; null when they are not in the encoding.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex count,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

// Copies the string and a closing zero byte into the buffer; false when it does not fit.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size,
                           CFStringEncoding encoding);

// A file URL object for the path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path,
                                       CFURLPathStyle style, Boolean isDirectory);

// Copies the URL's file path and a closing zero byte into the buffer; false when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex size);

// Shows the alert and waits until it closes or the time-out (0: none) has passed;
// then the alert is closed and the response is the cancel response. Gives 0 with
// the response, or -1 when the alert cannot be shown.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL,
                                      CFStringRef header, CFStringRef message,
                                      CFStringRef defaultButton, CFStringRef alternateButton,
                                      CFStringRef otherButton, CFOptionFlags* response);

// Releases an object made by one of the calls above; null is not allowed.
void CFRelease(CFTypeRef object);
