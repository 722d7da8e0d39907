// The names of the notifications the layout windows and their models post or take.
#pragma once

namespace tvx::gui {

// Notifications the layout windows post or take.
inline constexpr const char* kLayoutChangedNotification = "TVX_LayoutChangedNotification";
inline constexpr const char* kDataRootNodeChangedNotification = "TVX_DataRootNodeChangedNotification";
inline constexpr const char* kFilesAddedNotification = "TVX_FilesAddedNotification";
inline constexpr const char* kTracksAddedNotification = "TVX_TracksAddedNotification";
inline constexpr const char* kAudioTooManyTracksNotification = "TVX_AudioTooManyTracksNotification";
inline constexpr const char* kMp3FinishedEncodingNotification = "TVX_Mp3FinishedEncodingNotification";
inline constexpr const char* kMp3FinishedEncodingForAudioConversionNotification =
    "TVX_Mp3FinishedEncodingForAudioConversionNotification";
inline constexpr const char* kAudioSwappingStartingNotification = "TVX_AudioSwappingStartingNotification";
inline constexpr const char* kAudioSwappingFinishedNotification = "TVX_AudioSwappingFinishedNotification";
inline constexpr const char* kDeviceStatusChangedNotification = "TVX_DeviceStatusChangedNotification";
inline constexpr const char* kInvalidAudioFileDroppedNotification = "TVX_InvalidAudioFileDroppedNotification";
inline constexpr const char* kColorDidChangeNotification = "TVX_ColorDidChangeNotification";

}  // namespace tvx::gui
