#pragma once

#include <QFile>
#include <QIODevice>

namespace brisquel {

// A read-only device over one byte range of a file, so that a file or one part of it can be
// streamed as a request body: its size is the range's length (cut at the end of the file, as
// it was when opened) and it reads nothing past it. Qt reads a body 16 KiB at a time and asks
// for its size and position between reads; these cost no system call here.
class FileRegion : public QIODevice {
    Q_OBJECT
public:
    FileRegion(const QString &path, qint64 offset, qint64 length);

    // Opens the file for reading; on failure errorString() says why.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_requested;
    qint64 m_length = 0;
};

} // namespace brisquel
