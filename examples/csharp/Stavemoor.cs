// P/Invoke declarations of the C interface (stavemoor.h) and a thin, safe
// wrapper: a Baker that closes its handle, placements copied into managed
// arrays, a whole bake into a directory, failures thrown as
// StavemoorException with the library's report and its chain of messages.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Stavemoor
{
    public enum Mode { AceCompat = 0, Strict = 1 }

    // stavemoor_status: what a call answered. The negative ones are failures,
    // each of one kind, so a caller can retry, skip or name the file to replace.
    public enum Status
    {
        Ok = 0, NoTerrain = 1, NotFound = 2, Stopped = 3,
        Error = -1, InvalidArgument = -2, OutOfMemory = -3,
        ArchiveMissing = -4, ArchiveUnreadable = -5, ArchiveModded = -6,
        RecordMissing = -7, RecordCorrupt = -8, NotABake = -9, BakeFileMismatch = -10,
        OutputNotWritable = -11, OutOfSpace = -12, Cancelled = -13,
    }

    // One placement: the twelve fields of a placement line, laid out as the C struct.
    [StructLayout(LayoutKind.Sequential)]
    public struct Placement
    {
        public uint ObjId;
        public float X, Y, Z;
        public float Qw, Qx, Qy, Qz;
        public float Scale;
        public uint SourceCellX, SourceCellY, SourceObjIdx;
    }

    // What a finished bake wrote, laid out as the C struct.
    [StructLayout(LayoutKind.Sequential)]
    public struct BakeSummary
    {
        public UIntPtr Baked;   // placement files written
        public UIntPtr Skipped; // landblocks without terrain
        public ulong Placements;
    }

    public class StavemoorException : Exception
    {
        public StavemoorException(string report, string[] chain, Status status, string kind) : base(report)
        {
            Chain = chain;
            Status = status;
            Kind = kind;
        }

        // The messages of the report, outermost first.
        public string[] Chain { get; }
        // What failed, and its name as the library spells it ("archive_missing", ...).
        public Status Status { get; }
        public string Kind { get; }
        // The library refused an argument (STAVEMOOR_INVALID_ARGUMENT): a usage slip.
        public bool BadArgument => Status == Status.InvalidArgument;
        // The report on one line: its messages joined by ": ".
        public string OneLine => string.Join(": ", Chain);
    }

    internal static class Native
    {
        // The runtime package's file name, so no -dev package is needed to run.
        private const string Library = "libstavemoor.so.0";

        public const int Ok = (int)Status.Ok, NoTerrain = (int)Status.NoTerrain, Stopped = (int)Status.Stopped;
        public const int LineCapacity = 600;

        [DllImport(Library)] public static extern IntPtr stavemoor_version();
        [DllImport(Library)] public static extern IntPtr stavemoor_status_name(int status);
        [DllImport(Library)] public static extern IntPtr stavemoor_last_error();
        [DllImport(Library)] public static extern UIntPtr stavemoor_last_error_depth();
        [DllImport(Library)] public static extern IntPtr stavemoor_last_error_at(UIntPtr index);
        [DllImport(Library)]
        public static extern int stavemoor_mode_from_name(
            [MarshalAs(UnmanagedType.LPUTF8Str)] string name, out Mode mode);
        [DllImport(Library)]
        public static extern int stavemoor_baker_open(
            [MarshalAs(UnmanagedType.LPUTF8Str)] string datDir, uint regionId, out IntPtr baker);
        [DllImport(Library)] public static extern void stavemoor_baker_close(IntPtr baker);
        [DllImport(Library)]
        public static extern int stavemoor_bake(IntPtr baker, ushort landblock, Mode mode,
                                                out IntPtr placements, out UIntPtr count);
        [DllImport(Library)] public static extern void stavemoor_placements_free(IntPtr placements);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProgressFn(IntPtr user, UIntPtr done, UIntPtr total);

        [StructLayout(LayoutKind.Sequential)]
        public struct BakeWorldOptions
        {
            public UIntPtr Size;
            public IntPtr Landblocks;
            public UIntPtr LandblockCount;
            public Mode Mode;
            public uint RegionId;
            public IntPtr Program;
            public IntPtr Progress;
            public IntPtr User;
        }

        [DllImport(Library)]
        public static extern int stavemoor_bake_world(
            [MarshalAs(UnmanagedType.LPUTF8Str)] string datDir,
            [MarshalAs(UnmanagedType.LPUTF8Str)] string outDir, ref BakeWorldOptions options,
            out BakeSummary summary);
        [DllImport(Library)]
        public static extern UIntPtr stavemoor_format_line(ref Placement placement, byte[] buffer,
                                                           UIntPtr size);

        public static string Text(IntPtr utf8)
        {
            if (utf8 == IntPtr.Zero) return "";
            int length = 0;
            while (Marshal.ReadByte(utf8, length) != 0) ++length;
            var bytes = new byte[length];
            Marshal.Copy(utf8, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        public static StavemoorException Failure(int status)
        {
            var chain = new List<string>();
            ulong depth = (ulong)stavemoor_last_error_depth();
            for (ulong i = 0; i < depth; ++i) chain.Add(Text(stavemoor_last_error_at((UIntPtr)i)));
            return new StavemoorException(Text(stavemoor_last_error()), chain.ToArray(), (Status)status,
                                          Text(stavemoor_status_name(status)));
        }
    }

    public static class Modes
    {
        // The mode a name means, as the library reads it ("ace-compat" or
        // "strict"); any other name throws with the library's refusal.
        public static Mode Parse(string name)
        {
            int status = Native.stavemoor_mode_from_name(name, out Mode mode);
            if (status != Native.Ok) throw Native.Failure(status);
            return mode;
        }
    }

    public sealed class Baker : IDisposable
    {
        public const uint DefaultRegion = 0x13000000;
        private IntPtr handle;

        public static string Version => Native.Text(Native.stavemoor_version());

        public Baker(string datDir, uint regionId = DefaultRegion)
        {
            int status = Native.stavemoor_baker_open(datDir, regionId, out handle);
            if (status != Native.Ok) throw Native.Failure(status);
        }

        // The landblock's placements in the file's order, or null when it has no terrain.
        public Placement[] Bake(ushort landblock, Mode mode = Mode.AceCompat)
        {
            if (handle == IntPtr.Zero) throw new ObjectDisposedException(nameof(Baker));
            int status = Native.stavemoor_bake(handle, landblock, mode, out IntPtr items, out UIntPtr count);
            if (status == Native.NoTerrain) return null;
            if (status != Native.Ok) throw Native.Failure(status);
            try
            {
                var placements = new Placement[(int)count];
                int size = Marshal.SizeOf<Placement>();
                for (int i = 0; i < placements.Length; ++i)
                    placements[i] = Marshal.PtrToStructure<Placement>(items + i * size);
                return placements;
            }
            finally
            {
                Native.stavemoor_placements_free(items);
            }
        }

        // The placement's line as its file holds it, line feed included (ASCII).
        public static byte[] FormatLine(Placement placement)
        {
            var buffer = new byte[Native.LineCapacity];
            int length = (int)Native.stavemoor_format_line(ref placement, buffer, (UIntPtr)buffer.Length);
            var line = new byte[length];
            Array.Copy(buffer, line, length);
            return line;
        }

        public void Dispose()
        {
            Native.stavemoor_baker_close(handle);
            handle = IntPtr.Zero;
            GC.SuppressFinalize(this);
        }

        ~Baker() { Native.stavemoor_baker_close(handle); }
    }

    public static class World
    {
        // Bakes `landblocks` (in bake order) into `outDir` as scenery-bake does:
        // placement files, sidecars, and the manifest whose tool line names
        // `program` ("name/1.2.3"). `progress(done, total)` (may be null) is
        // called after each landblock; answering false stops the bake, which
        // then throws OperationCanceledException, leaving the finished files
        // and no manifest.
        public static BakeSummary Bake(string datDir, string outDir, ushort[] landblocks, Mode mode,
                                       string program, Func<ulong, ulong, bool> progress = null)
        {
            Native.ProgressFn callback = (user, done, total) =>
                progress == null || progress((ulong)done, (ulong)total) ? 0 : 1;
            byte[] programBytes = Encoding.UTF8.GetBytes(program + "\0");
            GCHandle pinnedLandblocks = GCHandle.Alloc(landblocks, GCHandleType.Pinned);
            GCHandle pinnedProgram = GCHandle.Alloc(programBytes, GCHandleType.Pinned);
            try
            {
                var options = new Native.BakeWorldOptions
                {
                    Size = (UIntPtr)Marshal.SizeOf<Native.BakeWorldOptions>(),
                    Landblocks = pinnedLandblocks.AddrOfPinnedObject(),
                    LandblockCount = (UIntPtr)landblocks.Length,
                    Mode = mode,
                    RegionId = Baker.DefaultRegion,
                    Program = pinnedProgram.AddrOfPinnedObject(),
                    Progress = Marshal.GetFunctionPointerForDelegate(callback),
                    User = IntPtr.Zero,
                };
                int status = Native.stavemoor_bake_world(datDir, outDir, ref options, out BakeSummary summary);
                if (status == Native.Stopped)
                    throw new OperationCanceledException(Native.Text(Native.stavemoor_last_error()));
                if (status != Native.Ok) throw Native.Failure(status);
                return summary;
            }
            finally
            {
                pinnedLandblocks.Free();
                pinnedProgram.Free();
                GC.KeepAlive(callback);
            }
        }
    }
}
