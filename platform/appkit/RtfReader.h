// A reader of the rich text our tools ship (About, Read Me, the tutorial's texts) into a
// QTextDocument: paragraphs and line breaks, bold, italic, underline, font size, the colour table,
// "\uN" (with "\ucN"), "\'hh" in the declared code page (1252 or Mac Roman), and the images of an
// rtfd folder ("\NeXTGraphic <file>"). Other groups and destinations are skipped. The input is
// capped in size and group depth; anything malformed ends the reading with what was read so far.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

class QTextDocument;

namespace tvx::appkit {

inline constexpr std::size_t kRtfMaxBytes = 4 * 1024 * 1024;
inline constexpr int kRtfMaxDepth = 64;

// Fills `document` from RTF text; images are looked up in `imageFolder` (empty: none). False when
// the text is no RTF ("{\rtf" first), too large or nested too deep (the document then holds what
// came before).
bool readRtf(std::string_view text, QTextDocument* document, const QString& imageFolder = {});

// Reads a file: "<x>.rtf", or an rtfd folder ("<x>.rtfd/TXT.rtf" with its images).
bool readRtfFile(const QString& path, QTextDocument* document);

}  // namespace tvx::appkit
