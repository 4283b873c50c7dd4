// Bakes a rectangle of landblocks through the C interface and writes each
// landblock's lines to OUT_DIR/0x<LB>.scenery.jsonl, as scenery-bake names
// its files (landblocks without terrain are skipped, as it skips them).
// A usage slip (an unknown mode, a malformed range) exits 2, a failure 1;
// either is one line on stderr.
//
//   mcs -out:BakeWorld.exe Stavemoor.cs BakeWorld.cs
//   mono BakeWorld.exe DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
using System;
using System.Globalization;
using System.IO;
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
        if (!Directory.Exists(args[2])) return Refuse($"no directory `{args[2]}` to write to", 1);
        int baked = 0;
        try
        {
            using (var baker = new Baker(args[0]))
            {
                for (int x = lo >> 8; x <= hi >> 8; ++x)
                {
                    for (int y = lo & 0xFF; y <= (hi & 0xFF); ++y)
                    {
                        ushort lb = (ushort)(x << 8 | y);
                        Placement[] placements = baker.Bake(lb, mode);
                        if (placements == null) continue;
                        string path = Path.Combine(args[2], $"0x{lb:X4}.scenery.jsonl");
                        using (var file = File.Create(path))
                        {
                            foreach (Placement p in placements)
                            {
                                byte[] line = Baker.FormatLine(p);
                                file.Write(line, 0, line.Length);
                            }
                        }
                        ++baked;
                    }
                }
            }
        }
        catch (StavemoorException e)
        {
            return Refuse(e.OneLine, e.BadArgument ? 2 : 1);
        }
        catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
        {
            // What the runtime says of the file, not its stack.
            return Refuse(e.Message, 1);
        }
        Console.WriteLine($"BakeWorld: {baked} landblocks baked with stavemoor {Baker.Version}");
        return 0;
    }
}
