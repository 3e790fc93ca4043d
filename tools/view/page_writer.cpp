/*
 * Builds the HTML page in memory by filling marks in a built-in template with the stylesheet, the
 * scripts, the WebAssembly module and the data to show. File contents and names travel as Base64
 * inside a small JSON object, so their quotes, line breaks or tags cannot disturb the page. Script
 * parts stay readable text and only have their closing-tag sequences broken up.
 */
#include "page_writer.h"

#include <string_view>

#include "view_assets.h"

namespace {

// Text inside a script element must not close it: "</" is written "<\/", the same in JavaScript.
std::string ScriptSafe(std::string_view script) {
    std::string out;
    out.reserve(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        out += script[i];
        if (script[i] == '<' && i + 1 < script.size() && script[i + 1] == '/') out += '\\';
    }
    return out;
}

// Only base64 and ASCII names of keys go into the data, so nothing in it needs escaping.
std::string Data(const PageContents& c) {
    std::string out = "{\"title\":\"" + Base64(c.title) + "\",\"top\":\"" + Base64(c.top) + "\",\"files\":[";
    for (size_t k = 0; k < c.files.size(); ++k) {
        if (k) out += ',';
        out += "[\"" + Base64(c.files[k].first) + "\",\"" + Base64(c.files[k].second) + "\"]";
    }
    out += "],\"vectors\":";
    // null means no vector file was given, while an empty file gives "", so the two stay distinct.
    out += c.vectors ? "\"" + Base64(*c.vectors) + "\"" : std::string("null");
    out += ",\"vectorsName\":\"" + Base64(c.vectorsName) + "\"";
    out += ",\"table\":";
    out += c.table ? "\"" + Base64(*c.table) + "\"" : std::string("null");
    out += ",\"tableName\":\"" + Base64(c.tableName) + "\"";
    out += ",\"findings\":\"" + Base64(c.findings) + "\"";
    out += ",\"error\":\"" + Base64(c.error) + "\"}";
    return out;
}

// Fills only the first occurrence of the mark; a page without it is left unchanged, with no error.
void Replace(std::string& page, std::string_view mark, const std::string& with) {
    size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, mark.size(), with);
}

}  // namespace

std::string Base64(std::string_view bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from sign-extending, which would set
        // bits above 24 and push the first index past the 64 digits.
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    // One or two bytes remain: the missing ones count as zero bits and "=" pads the group to four
    // characters, so "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string WritePage(const PageContents& contents) {
    std::string page(kViewHtml);
    // The parts go in last to first of their marks, so that no part's text is searched for a mark.
    Replace(page, "/*GATESIM-CSS*/", std::string(kViewCss));
    Replace(page, "/*GATESIM-DATA*/", Data(contents));
    // Base64 has no "<", so this part needs no ScriptSafe.
    Replace(page, "/*GATESIM-WASM*/", Base64(kViewWasm));
    Replace(page, "/*GATESIM-ELK*/", ScriptSafe(kViewElk));
    Replace(page, "/*GATESIM-ENGINE*/", ScriptSafe(kViewEngine));
    Replace(page, "/*GATESIM-API*/", ScriptSafe(kViewApi));
    Replace(page, "/*GATESIM-PAGE*/", ScriptSafe(kViewPage));
    return page;
}
