/*
 * Presents an Access file, read through libmdb, as an OldFile with a list of tables and a cursor
 * for the rows of each. Opening checks the file and reads all table definitions at once; a cursor
 * then looks its table up again by name and keeps its own definition. For each row the cursor lets
 * the library fetch it, takes it apart in the handle's page buffer and turns every field into a
 * Field. That buffer belongs to the handle and so is shared by all cursors of one file. Failures
 * are reported as ReadError with the file's name.
 */
#include "mdb_file.h"

#include <mdbtools.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "jet_text.h"

namespace qor3::migrate {

namespace {

OldType oldTypeOf(int mdbType) {
    switch (mdbType) {
        case MDB_BOOL:
            return OldType::Boolean;
        case MDB_BYTE:
            return OldType::Byte;
        case MDB_INT:
            return OldType::Integer16;
        case MDB_LONGINT:
            return OldType::Integer32;
        case MDB_MONEY:
            return OldType::Currency;
        case MDB_FLOAT:
            return OldType::Single;
        case MDB_DOUBLE:
            return OldType::Double;
        case MDB_DATETIME:
            return OldType::DateTime;
        case MDB_TEXT:
            return OldType::Text;
        case MDB_MEMO:
            return OldType::Memo;
        case MDB_BINARY:
            return OldType::Binary;
        case MDB_OLE:
            return OldType::Ole;
        case MDB_REPID:
            return OldType::Guid;
        case MDB_NUMERIC:
            return OldType::Decimal;
        case MDB_COMPLEX:
            return OldType::Attachment;
        default:
            // The table is still listed with such a column; fieldOf() throws when it meets a value
            // in it.
            return OldType::Unknown;
    }
}

bool isTimeFormat(const char* format) {
    // A null pointer means that the column has no Format property. The names must match exactly,
    // so a custom format such as "hh:nn" is not counted as a time.
    if (format == nullptr) return false;
    const std::string f(format);
    return f == "Short Time" || f == "Medium Time" || f == "Long Time";
}

std::string formatName(guint32 version) {
    switch (version) {
        case MDB_VER_JET3:
            return "Jet 3 (Access 97)";
        case MDB_VER_JET4:
            return "Jet 4 (Access 2000-2003)";
        case MDB_VER_ACCDB_2007:
            return "Access 2007";
        case MDB_VER_ACCDB_2010:
            return "Access 2010";
        case MDB_VER_ACCDB_2013:
            return "Access 2013";
        case MDB_VER_ACCDB_2016:
            return "Access 2016";
        case MDB_VER_ACCDB_2019:
            return "Access 2019";
        default:
            return "unknown version " + std::to_string(version);
    }
}

std::int64_t int64At(const unsigned char* p) {
    std::uint64_t v = 0;
    // Starts with the last byte because the lowest is stored first; the result does not depend on
    // the machine's byte order. 10 27 followed by six 00 gives 10000, and eight FF give -1.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

class MdbRows;

// Owns the libmdb handle, hence no copying: two owners would close it twice. Cursors refer back to
// this object, so it must outlive them.
class MdbFile : public OldFile {
  public:
    MdbFile(const std::filesystem::path& file) : name_(file.string()) {
        // libmdb prints nothing useful for a missing or unreadable file: say it first.
        std::ifstream probe(file, std::ios::binary);
        if (!probe) throw ReadError(name_ + ": cannot be opened for reading");
        mdb_ = mdb_open(name_.c_str(), MDB_NOFLAGS);
        if (mdb_ == nullptr)
            throw ReadError(name_ + ": is not an Access database file libmdb can read");
        // Set before anything uses it: both the column sizes below and decodeText() depend on it.
        // A Jet 3 file that states code page 0 is read as Windows-1252; later formats store
        // UTF-16, so their code page is not checked.
        jet3_ = mdb_->f->jet_version == MDB_VER_JET3;
        if (jet3_ && mdb_->f->code_page != 1252 && mdb_->f->code_page != 0) {
            // Saved for the message, since mdb_close() frees the handle it is read from. The close
            // is done by hand because the destructor does not run when a constructor throws.
            const int cp = mdb_->f->code_page;
            mdb_close(mdb_);
            throw ReadError(name_ + ": its texts are in code page " + std::to_string(cp) +
                            "; only Windows-1252 is read");
        }
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) {
            mdb_close(mdb_);
            throw ReadError(name_ + ": its table catalogue cannot be read");
        }
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
            MdbTableDef* def = mdb_read_table(entry);
            if (def == nullptr) {
                // Listed, so that reading it fails with a clear message.
                tables_.push_back({entry->object_name, {}, 0});
                continue;
            }
            OldTable t{def->name, {}, def->num_rows};
            // If this fails, the table is listed without columns; a cursor on it repeats the read
            // and throws if it fails again.
            if (mdb_read_columns(def)) {
                for (unsigned c = 0; c < def->num_cols; ++c) {
                    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
                    const OldType type = oldTypeOf(col->col_type);
                    // Jet 4 and later count a text's size in bytes of UTF-16.
                    const int size =
                        type == OldType::Text && !jet3_ ? col->col_size / 2 : col->col_size;
                    // Columns keep the order of the definition, which the cursor relies on when it
                    // places fields by column number. A Jet 4 text of 100 bytes is given here as
                    // 50 characters, a Jet 3 text of 100 bytes as 100.
                    t.columns.push_back(
                        {col->name, type, size, isTimeFormat(mdb_col_get_prop(col, "Format"))});
                }
            }
            // Everything needed has been copied into t by now; col and its name are gone after
            // this.
            mdb_free_tabledef(def);
            tables_.push_back(std::move(t));
        }
    }
    ~MdbFile() override { mdb_close(mdb_); }
    MdbFile(const MdbFile&) = delete;
    MdbFile& operator=(const MdbFile&) = delete;

    std::string format() const override { return formatName(mdb_->f->jet_version); }
    const std::vector<OldTable>& tables() const override { return tables_; }
    std::unique_ptr<RowCursor> rows(const OldTable& table) override;

    MdbHandle* handle() const { return mdb_; }
    const std::string& name() const { return name_; }
    std::string decodeText(const unsigned char* p, std::size_t n) const {
        // Built with an explicit length, so that a NUL inside the text does not end it.
        const std::string_view stored(reinterpret_cast<const char*>(p), n);
        return jet3_ ? utf8FromWindows1252(stored) : utf8FromJet4(stored);
    }

  private:
    std::string name_;
    MdbHandle* mdb_ = nullptr;
    bool jet3_ = false;
    std::vector<OldTable> tables_;
};

// Reads one table from first row to last. It keeps references to the file and to the OldTable, not
// copies, so both must stay alive and in place as long as the cursor.
class MdbRows : public RowCursor {
  public:
    MdbRows(MdbFile& file, const OldTable& table) : file_(file), table_(table) {
        // A copy, because the library takes a pointer to non-const characters.
        std::string name = table.name;
        def_ = mdb_read_table_by_name(file.handle(), name.data(), MDB_TABLE);
        if (def_ == nullptr || !mdb_read_columns(def_))
            throw ReadError(where() + ": the table's definition cannot be read");
        // Callers match values to table.columns by position, so a different count would put values
        // under the wrong columns.
        if (def_->num_cols != table.columns.size())
            throw ReadError(where() + ": the table's columns changed while it was read");
        mdb_rewind_table(def_);
        fields_.resize(def_->num_cols);
        // Room for the largest piece of a long value that one page can hold: with pages of 4096
        // bytes this is 8256.
        chunk_.resize(2 * static_cast<std::size_t>(file.handle()->fmt->pg_size) + 64);
    }
    ~MdbRows() override {
        if (def_ != nullptr) mdb_free_tabledef(def_);
    }
    MdbRows(const MdbRows&) = delete;
    MdbRows& operator=(const MdbRows&) = delete;

    // Replaces row with the next row's values, one for each column, and returns false at the end
    // of the table. The fields are converted before returning, so row does not depend on the page
    // buffer afterwards.
    bool next(std::vector<Field>& row) override {
        MdbHandle* mdb = file_.handle();
        if (!mdb_fetch_row(def_)) return false;
        // mdb_fetch_row keeps the row's page in pg_buf and has moved past it: take the row
        // apart again to see which fields are Null (the bound values cannot tell a Null
        // from an empty text) and to read each field's bytes whole.
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb, static_cast<int>(def_->cur_row) - 1, &start, &size) != 0)
            throw ReadError(where() + ": a row cannot be found on its page");
        // Only the low 13 bits are the offset on the page; the bits above are flags. 0x4F80
        // becomes 0x0F80.
        const int n = mdb_crack_row(def_, start & 0x1fff, size, fields_.data());
        if (n != static_cast<int>(def_->num_cols))
            throw ReadError(where() + ": a row cannot be taken apart");
        // Fields are placed by their column number, not by their position in fields_, so the order
        // in which the library lists them does not matter.
        row.assign(def_->num_cols, Field::null());
        for (int i = 0; i < n; ++i) {
            const MdbField& f = fields_[static_cast<std::size_t>(i)];
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def_->columns, f.colnum));
            row[static_cast<std::size_t>(f.colnum)] = fieldOf(*col, f);
        }
        return true;
    }

  private:
    std::string where() const { return file_.name() + ", table " + table_.name; }

    Field fieldOf(MdbColumn& col, const MdbField& f) {
        MdbHandle* mdb = file_.handle();
        // A yes/no field has no bytes: the null bit is its value.
        if (col.col_type == MDB_BOOL) return Field::boolean(!f.is_null);
        // Must come after the yes/no test: in the other order every No would turn into Null.
        if (f.is_null) return Field::null();
        const unsigned char* p = mdb->pg_buf + f.start;
        // Called before each fixed-size read, so that a short field raises an error instead of
        // taking in bytes of its neighbour.
        auto need = [&](int bytes) {
            if (f.siz < bytes)
                throw ReadError(where() + ", column " + col.name + ": a field is cut short");
        };
        switch (col.col_type) {
            case MDB_BYTE:
                need(1);
                return Field::whole(p[0]);
            case MDB_INT:
                need(2);
                // The cast brings back the sign: FF FF is -1, not 65535.
                return Field::whole(static_cast<std::int16_t>(mdb_get_int16(mdb->pg_buf, f.start)));
            case MDB_LONGINT:
            case MDB_COMPLEX:
                need(4);
                return Field::whole(static_cast<std::int32_t>(mdb_get_int32(mdb->pg_buf, f.start)));
            case MDB_MONEY:
                need(8);
                return Field::currency(int64At(p));
            case MDB_FLOAT:
                need(4);
                return Field::single(mdb_get_single(mdb->pg_buf, f.start));
            case MDB_DOUBLE:
                need(8);
                return Field::real64(mdb_get_double(mdb->pg_buf, f.start));
            case MDB_DATETIME:
                need(8);
                return Field::date(mdb_get_double(mdb->pg_buf, f.start));
            case MDB_TEXT:
                return Field::text(file_.decodeText(p, static_cast<std::size_t>(f.siz)));
            case MDB_BINARY:
                return Field::blob(
                    std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.siz)));
            case MDB_MEMO: {
                // The bytes are joined first and decoded afterwards, since a character or a
                // compressed run may continue from one piece into the next.
                const std::string stored = longValue(col, f);
                return Field::text(file_.decodeText(
                    reinterpret_cast<const unsigned char*>(stored.data()), stored.size()));
            }
            case MDB_OLE:
                return Field::blob(longValue(col, f));
            case MDB_REPID: {
                need(16);
                // The library allocates this string with glib, so it is copied and then released
                // with g_free(), not delete.
                char* s = mdb_uuid_to_string(mdb->pg_buf, f.start);
                std::string text(s);
                g_free(s);
                return Field::text(text);
            }
            case MDB_NUMERIC: {
                need(17);
                char* s = mdb_numeric_to_string(mdb, f.start, col.col_scale, col.col_prec);
                std::string text(s);
                g_free(s);
                return Field::real64(std::stod(text));
            }
            default:
                // Null fields returned earlier, so a table with a column of such a type can be
                // read until a row holds a value in it.
                throw ReadError(where() + ", column " + col.name + ": its type (" +
                                std::to_string(col.col_type) + ") cannot be read");
        }
    }

    // The bytes of a memo or OLE field, which may lie on other pages.
    std::string longValue(MdbColumn& col, const MdbField& f) {
        MdbHandle* mdb = file_.handle();
        // A field too short for the header counts as an empty value, not as an error.
        if (f.siz < MDB_MEMO_OVERHEAD) return {};
        unsigned char header[MDB_MEMO_OVERHEAD];
        // Copied out of the page buffer, so that the header stays the same while the library
        // visits other pages.
        std::memcpy(header, mdb->pg_buf + f.start, MDB_MEMO_OVERHEAD);
        // The low 24 bits are the length and the top byte holds flags: 0x80000005 declares 5
        // bytes.
        const std::uint32_t declared =
            static_cast<std::uint32_t>(mdb_get_int32(header, 0)) & 0x00FFFFFF;
        // The library copies each piece into the column's bound buffer; lend it ours for the
        // length of this read only, so that mdb_fetch_row converts nothing.
        col.bind_ptr = chunk_.data();
        // A short value may follow its header in the row itself; the library finds it there
        // through these two members.
        col.cur_value_start = f.start;
        col.cur_value_len = f.siz;
        std::string out;
        std::size_t len = mdb_ole_read(mdb, &col, header, chunk_.size());
        out.append(chunk_.data(), len);
        // Ends when the declared length is reached or when the library has no further piece, so a
        // broken chain cannot keep it running on empty reads.
        while (len != 0 && out.size() < declared) {
            len = mdb_ole_read_next(mdb, &col, header);
            out.append(chunk_.data(), len);
        }
        col.bind_ptr = nullptr;
        // Too many bytes are refused as well as too few, so a memo cut off in the middle raises an
        // error instead of passing as a shorter text.
        if (out.size() != declared)
            throw ReadError(where() + ", column " + col.name + ": a long value of " +
                            std::to_string(declared) + " bytes gave " + std::to_string(out.size()));
        return out;
    }

    MdbFile& file_;
    const OldTable& table_;
    MdbTableDef* def_ = nullptr;
    std::vector<MdbField> fields_;
    std::vector<char> chunk_;
};

// Defined down here because MdbRows must be complete before it can be created. The caller owns the
// cursor.
std::unique_ptr<RowCursor> MdbFile::rows(const OldTable& table) {
    return std::make_unique<MdbRows>(*this, table);
}

}  // namespace

// The file is checked and its tables are listed before this returns; if either fails, ReadError is
// thrown and there is no object to close.
std::unique_ptr<OldFile> openMdbFile(const std::filesystem::path& file) {
    return std::make_unique<MdbFile>(file);
}

}  // namespace qor3::migrate
