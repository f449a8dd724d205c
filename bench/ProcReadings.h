// SPDX-License-Identifier: Apache-2.0
#pragma once

// Readings from /proc of one process (resident size, descriptors, CPU time), and pinning to one CPU.

#include <QFile>
#include <QString>

#include <dirent.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace bench
{

inline qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Open descriptors; for the calling process this includes the one the listing itself uses.
inline int openFds(qint64 pid)
{
    DIR *dir = ::opendir(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

// User plus system CPU time the process has used so far.
inline double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // the command name in parentheses may hold blanks: count the fields after its closing one
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU time the main thread of a process has used so far, in nanoseconds.
inline qint64 mainThreadCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

// Pins this process, and every process it starts afterwards, to one CPU of those it may use;
// returns that CPU, or -1 when VELMORA_BENCH_NO_PIN=1 or pinning failed. On a virtual machine a
// wake-up sent to another CPU can cost more than everything a round trip does, and which
// processes the scheduler happens to spread out differs between the two sides of a comparison.
inline int pinToOneCpu()
{
    if (qEnvironmentVariable("VELMORA_BENCH_NO_PIN") == QLatin1String("1"))
        return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return ::sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

// CPU time the calling thread has used so far, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace bench
