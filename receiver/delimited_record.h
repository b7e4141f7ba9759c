// One line of delimited text with quoting, split into fields numbered from 1.
// The receiver splits its command line with it (delimiters space and tab) so
// that a document path with spaces can be passed in quotes.
#pragma once

#include <string>

class CkaltDelimitedRecord {
  public:
    // Counts every field of the text.
    static const int kAllFields = 2147483647;

    CkaltDelimitedRecord();
    explicit CkaltDelimitedRecord(const std::wstring& text);
    virtual ~CkaltDelimitedRecord();

    // Each character of the set is a delimiter. An absent, empty or unchanged
    // set is ignored; otherwise the field count is recomputed.
    void SetDelimiters(const wchar_t* delimiters);
    // Replaces the text (and recomputes the field count) when it differs.
    const std::wstring& SetText(const std::wstring& text);
    const std::wstring& GetText() const { return text_; }

    int GetFieldCount() const { return fieldCount_; }
    // The unquoted text of field n; empty when there is no field n. Valid
    // until the next call.
    const std::wstring& GetField(int n);
    // Removes field n with one adjacent delimiter (the one after field 1, the
    // one before any other field). Nothing happens when there is no field n.
    void RemoveField(int n);

    // The scan behind every operation: locates field n (start and end index)
    // and returns n when it was found, otherwise the number of fields.
    int FindField(int n);
    int FieldStart() const { return fieldStart_; }
    int FieldEnd() const { return fieldEnd_; }

    // Removes the enclosing quotes q of a piece and turns each doubled q
    // inside into one; a piece that does not begin with q comes out as it is.
    static std::wstring Unquote(const std::wstring& piece, wchar_t q);

  private:
    bool IsDelimiter(wchar_t c) const { return delimiters_.find(c) != std::wstring::npos; }
    bool IsQuote(wchar_t c) const { return quotes_.find(c) != std::wstring::npos; }

    std::wstring text_;
    std::wstring delimiters_ = L",;";
    std::wstring quotes_ = L"\"'";
    // The quote of the most recently opened quoted section, kept across scans.
    wchar_t quoteInForce_ = L'"';
    int fieldStart_ = 0;
    int fieldEnd_ = 0;
    int fieldCount_ = 0;
    std::wstring currentField_;
};
