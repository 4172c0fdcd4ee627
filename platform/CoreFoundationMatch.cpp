// Compiled by the Apple build alone: our stand-in declarations, on which the Linux
// build and its tests rest, must be the system's. A value or type that drifts from
// the real header fails this build.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <type_traits>

namespace standIn {
#include "CoreFoundationStandIn.h"
}

static_assert(std::is_same_v<standIn::UInt8, UInt8>);
static_assert(std::is_same_v<standIn::SInt32, SInt32>);
static_assert(std::is_same_v<standIn::UInt32, UInt32>);
static_assert(std::is_same_v<standIn::CFIndex, CFIndex>);
static_assert(std::is_same_v<standIn::CFOptionFlags, CFOptionFlags>);
static_assert(std::is_same_v<standIn::CFTimeInterval, CFTimeInterval>);
static_assert(std::is_same_v<standIn::Boolean, Boolean>);
static_assert(std::is_same_v<standIn::CFStringEncoding, CFStringEncoding>);

static_assert(standIn::kCFStringEncodingUTF8 == kCFStringEncodingUTF8);
static_assert(static_cast<int>(standIn::kCFURLPOSIXPathStyle) ==
              static_cast<int>(kCFURLPOSIXPathStyle));
static_assert(standIn::kCFUserNotificationStopAlertLevel == kCFUserNotificationStopAlertLevel);
static_assert(standIn::kCFUserNotificationNoteAlertLevel == kCFUserNotificationNoteAlertLevel);
static_assert(standIn::kCFUserNotificationCautionAlertLevel ==
              kCFUserNotificationCautionAlertLevel);
static_assert(standIn::kCFUserNotificationPlainAlertLevel == kCFUserNotificationPlainAlertLevel);
static_assert(standIn::kCFUserNotificationDefaultResponse == kCFUserNotificationDefaultResponse);
static_assert(standIn::kCFUserNotificationAlternateResponse ==
              kCFUserNotificationAlternateResponse);
static_assert(standIn::kCFUserNotificationOtherResponse == kCFUserNotificationOtherResponse);
static_assert(standIn::kCFUserNotificationCancelResponse == kCFUserNotificationCancelResponse);
