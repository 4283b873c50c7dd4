// Bakes a rectangle of landblocks through the C interface into OUT_DIR, as
// scenery-bake bakes it: placement files, sidecars and manifest (whose tool
// line names this program), landblocks without terrain skipped. Ctrl-C stops
// it after the landblock in hand, leaving the finished files and no manifest.
// A usage slip (an unknown mode, a malformed range) exits 2, a failure 1;
// either is one line on stderr.
//
//   mcs -out:BakeWorld.exe Stavemoor.cs BakeWorld.cs
//   mono BakeWorld.exe DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
using System;
using System.Globalization;
using System.Collections.Generic;
using Stavemoor;

public static class BakeWorld
{
    private const string Usage = "usage: BakeWorld.exe DAT_DIR MODE OUT_DIR 0xLO..0xHI";

    private static int Refuse(string what, int status)
    {
        Console.Error.WriteLine($"BakeWorld: {what}");
        return status;
    }

    // "0xA8B3..0xAAB5" as its two landblocks, or false.
    private static bool ParseRange(string text, out int lo, out int hi)
    {
        lo = hi = 0;
        string[] ends = text.Split(new[] { ".." }, StringSplitOptions.None);
        return ends.Length == 2 && ParseLandblock(ends[0], out lo) && ParseLandblock(ends[1], out hi) &&
               lo <= hi;
    }

    private static bool ParseLandblock(string text, out int lb)
    {
        lb = 0;
        return text.Length == 6 && text.StartsWith("0x", StringComparison.Ordinal) &&
               int.TryParse(text.Substring(2), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out lb);
    }

    public static int Main(string[] args)
    {
        if (args.Length != 4) return Refuse(Usage, 2);
        Mode mode;
        try
        {
            mode = Modes.Parse(args[1]);
        }
        catch (StavemoorException e)
        {
            return Refuse(e.OneLine, 2);
        }
        if (!ParseRange(args[3], out int lo, out int hi))
            return Refuse($"landblocks as 0xLO..0xHI (four hexadecimal digits each), not `{args[3]}`", 2);
        // The rectangle in scenery-bake's order: x outer, y inner.
        var landblocks = new List<ushort>();
        for (int x = lo >> 8; x <= hi >> 8; ++x)
            for (int y = lo & 0xFF; y <= (hi & 0xFF); ++y) landblocks.Add((ushort)(x << 8 | y));
        bool interrupted = false;
        Console.CancelKeyPress += (sender, e) =>
        {
            e.Cancel = true; // the bake stops itself, after the landblock in hand
            interrupted = true;
        };
        BakeSummary summary;
        try
        {
            summary = World.Bake(args[0], args[2], landblocks.ToArray(), mode, "bake-world-cs/1.0.0",
                                 (done, total) => !interrupted);
        }
        catch (OperationCanceledException)
        {
            return Refuse("interrupted: the finished files stay, no manifest", 130);
        }
        catch (StavemoorException e)
        {
            return Refuse(e.OneLine, e.BadArgument ? 2 : 1);
        }
        Console.WriteLine($"BakeWorld: {summary.Baked} landblocks baked, {summary.Skipped} skipped, " +
                          $"with stavemoor {Baker.Version}");
        return 0;
    }
}
