#include "delimited_record.h"

CkaltDelimitedRecord::CkaltDelimitedRecord() = default;

CkaltDelimitedRecord::CkaltDelimitedRecord(const std::wstring& text) {
    if (!text.empty()) SetText(text);
}

CkaltDelimitedRecord::~CkaltDelimitedRecord() = default;

void CkaltDelimitedRecord::SetDelimiters(const wchar_t* delimiters) {
    if (delimiters == nullptr || *delimiters == L'\0' || delimiters_ == delimiters) return;
    delimiters_ = delimiters;
    fieldCount_ = FindField(kAllFields);
}

const std::wstring& CkaltDelimitedRecord::SetText(const std::wstring& text) {
    if (text != text_) {
        text_ = text;
        fieldCount_ = FindField(kAllFields);
    }
    return text_;
}

int CkaltDelimitedRecord::FindField(int n) {
    fieldStart_ = 0;
    fieldEnd_ = 0;
    if (text_.empty()) return 0;

    const size_t length = text_.size();
    int field = 1;
    bool inQuote = false;
    bool atFieldStart = true;
    size_t k = 0;
    while (k < length) {
        const wchar_t c = text_[k];
        if (IsQuote(c)) {
            if (inQuote) {
                if (c == quoteInForce_) {
                    if (k + 1 == length || text_[k + 1] != quoteInForce_) {
                        inQuote = false;
                    } else {
                        ++k;  // a doubled quote stays inside the section
                    }
                }
            } else if (atFieldStart) {
                quoteInForce_ = c;
                inQuote = true;
            }
        }
        if (!inQuote && IsDelimiter(text_[k])) {
            if (field == n) break;
            ++field;
            fieldStart_ = static_cast<int>(k) + 1;
            atFieldStart = true;
        } else {
            atFieldStart = false;
        }
        ++k;
    }
    fieldEnd_ = static_cast<int>(k) - 1;
    return field;
}

const std::wstring& CkaltDelimitedRecord::GetField(int n) {
    currentField_.clear();
    if (n < 1 || text_.empty() || FindField(n) != n) return currentField_;
    if (fieldEnd_ >= fieldStart_) {
        currentField_ =
            Unquote(text_.substr(fieldStart_, fieldEnd_ - fieldStart_ + 1), quoteInForce_);
    }
    return currentField_;
}

std::wstring CkaltDelimitedRecord::Unquote(const std::wstring& piece, wchar_t q) {
    std::wstring out;
    if (piece.empty()) return out;
    const size_t length = piece.size();
    const bool inQuote = piece[0] == q;
    for (size_t i = inQuote ? 1 : 0; i < length; ++i) {
        const wchar_t c = piece[i];
        if (c != q || !inQuote) {
            out.push_back(c);
        } else if (i + 2 < length && piece[i + 1] == q) {
            out.push_back(q);
            ++i;  // the second quote of the pair is dropped
        }
    }
    return out;
}

void CkaltDelimitedRecord::RemoveField(int n) {
    if (n < 1) return;
    if (n == 1) {
        if (FindField(2) == 2) {
            text_ = text_.substr(fieldStart_);
        } else {
            text_.clear();
            fieldCount_ = 0;
            return;
        }
    } else {
        if (FindField(n) != n) return;
        text_ = text_.substr(0, fieldStart_ - 1) + text_.substr(fieldEnd_ + 1);
    }
    --fieldCount_;
}
