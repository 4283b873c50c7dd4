// Bakes a rectangle of landblocks through the C interface and writes each
// landblock's lines to OUT_DIR/0x<LB>.scenery.jsonl, as scenery-bake names
// its files (landblocks without terrain are skipped, as it skips them).
//
//   mcs -out:BakeWorld.exe Stavemoor.cs BakeWorld.cs
//   mono BakeWorld.exe DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
using System;
using System.Globalization;
using System.IO;
using Stavemoor;

public static class BakeWorld
{
    public static int Main(string[] args)
    {
        if (args.Length != 4)
        {
            Console.Error.WriteLine("usage: BakeWorld.exe DAT_DIR MODE OUT_DIR 0xLO..0xHI");
            return 2;
        }
        Mode mode = args[1] == "strict" ? Mode.Strict : Mode.AceCompat;
        string[] range = args[3].Split(new[] { ".." }, StringSplitOptions.None);
        int lo = int.Parse(range[0].Substring(2), NumberStyles.HexNumber);
        int hi = int.Parse(range[1].Substring(2), NumberStyles.HexNumber);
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
            Console.Error.WriteLine(e.Message);
            return 1;
        }
        Console.WriteLine($"BakeWorld: {baked} landblocks baked with stavemoor {Baker.Version}");
        return 0;
    }
}
