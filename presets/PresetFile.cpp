#include "presets/PresetFile.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Line {
    const char* p;
    size_t len;
};

// Lines end in LF, with an optional CR before it; a last line may lack its LF.
std::vector<Line> SplitLines(const char* pData, size_t size) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < size) {
        const void* lf = std::memchr(pData + start, '\n', size - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - pData) : size;
        size_t len = end - start;
        if (len > 0 && pData[start + len - 1] == '\r') --len;
        lines.push_back(Line{pData + start, len});
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line without surrounding blanks, as a text of its own; false when it holds a NUL or a
// control character (binary junk).
bool Text(const Line& line, std::string* pText) {
    size_t b = 0, e = line.len;
    while (b < e && IsBlank(line.p[b])) ++b;
    while (e > b && IsBlank(line.p[e - 1])) --e;
    pText->assign(line.p + b, e - b);
    for (char c : *pText)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

class Reader {
public:
    Reader(const char* pData, size_t size, std::string* pReason)
        : m_Lines(SplitLines(pData, size)), m_pReason(pReason) {}

    bool Int(const char* what, int lo, int hi, int* pValue) {
        std::string t;
        if (!Next(what, &t)) return false;
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(t.c_str(), &end, 10);
        if (t.empty() || *end || errno || v < INT_MIN || v > INT_MAX)
            return Fail(std::string(what) + " \"" + t + "\" is not a whole number");
        if (v < lo || v > hi)
            return Fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                        " to " + std::to_string(hi));
        *pValue = static_cast<int>(v);
        return true;
    }

    bool Float(float* pValue) {
        std::string t;
        if (!Next("value", &t)) return false;
        char* end = nullptr;
        errno = 0;
        float v = std::strtof(t.c_str(), &end);
        if (t.empty() || *end || errno == ERANGE || !std::isfinite(v))
            return Fail("value \"" + t + "\" is not a number");
        *pValue = v;
        return true;
    }

    bool Name(char (&name)[20]) {
        if (m_iNext >= m_Lines.size()) {
            ++m_iNext;
            return Fail("the file ends before the name");
        }
        const Line& line = m_Lines[m_iNext++];
        if (line.len > static_cast<size_t>(kPresetNameLineMax))
            return Fail("the name line is longer than " + std::to_string(kPresetNameLineMax) + " characters");
        for (size_t i = 0; i < line.len; ++i) {
            unsigned char c = static_cast<unsigned char>(line.p[i]);
            if (c < 0x20 || c == 0x7F) return Fail("the name holds control characters");
        }
        size_t keep = line.len < sizeof name - 1 ? line.len : sizeof name - 1;
        std::memcpy(name, line.p, keep);
        name[keep] = 0;
        return true;
    }

    // False when the first line holds binary data.
    bool StartsWithText() const {
        std::string t;
        return m_Lines.empty() || Text(m_Lines[0], &t);
    }

    bool OnlyBlankLinesLeft() {
        for (; m_iNext < m_Lines.size(); ++m_iNext) {
            std::string t;
            if (!Text(m_Lines[m_iNext], &t) || !t.empty()) {
                ++m_iNext;
                return Fail("unexpected text after the last setting");
            }
        }
        return true;
    }

private:
    bool Next(const char* what, std::string* pText) {
        if (m_iNext >= m_Lines.size()) {
            ++m_iNext;
            return Fail(std::string("the file ends before the ") + what);
        }
        if (!Text(m_Lines[m_iNext++], pText)) return Fail("the line holds control characters");
        return true;
    }

    bool Fail(const std::string& why) {
        if (m_pReason) *m_pReason = "line " + std::to_string(m_iNext) + ": " + why;
        return false;
    }

    std::vector<Line> m_Lines;
    size_t m_iNext = 0;
    std::string* m_pReason;
};

}  // namespace

bool ParsePresetFile(const char* pData, size_t size, PresetFileData* pOut, std::string* pReason) {
    if (!pData || !pOut) return false;
    if (size > static_cast<size_t>(kPresetFileMaxBytes)) {
        if (pReason) *pReason = "the file is longer than " + std::to_string(kPresetFileMaxBytes) + " bytes";
        return false;
    }
    *pOut = PresetFileData();
    Reader r(pData, size, pReason);
    // A sound file or another binary one is named as such, not by the first of its lines that fails.
    if (!r.StartsWithText()) {
        if (pReason) *pReason = "not a preset file (it holds binary data)";
        return false;
    }
    int ignored;
    if (!r.Int("first number", INT_MIN, INT_MAX, &ignored) ||
        !r.Int("second number", INT_MIN, INT_MAX, &ignored) || !r.Name(pOut->name) ||
        !r.Int("number of settings", 0, 22, &pOut->numSettings))
        return false;
    for (int s = 0; s < pOut->numSettings; ++s) {
        PresetFileSetting& e = pOut->setting[s];
        if (!r.Int("panel index", 0, 21, &e.panel) || !r.Int("number of values", 0, 10, &e.numValues))
            return false;
        for (int v = 0; v < e.numValues; ++v)
            if (!r.Float(&e.value[v])) return false;
    }
    return r.OnlyBlankLinesLeft();
}

std::string FormatPresetFile(const PresetFileData& data) {
    std::string text = "1\r\n3\r\n";
    text += data.name;
    text += "\r\n" + std::to_string(data.numSettings) + "\r\n";
    char value[64];
    for (int s = 0; s < data.numSettings && s < 22; ++s) {
        const PresetFileSetting& e = data.setting[s];
        text += std::to_string(e.panel) + "\r\n" + std::to_string(e.numValues) + "\r\n";
        for (int v = 0; v < e.numValues && v < 10; ++v) {
            std::snprintf(value, sizeof value, "%f\r\n", static_cast<double>(e.value[v]));
            text += value;
        }
    }
    return text;
}
