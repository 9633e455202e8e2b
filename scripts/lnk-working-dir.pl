#!/usr/bin/perl
# Prints a Windows shortcut's (.lnk) working folder, "Start in", as the file stores it;
# nothing when it has none. Reads the Shell Link format: the header's link flags, then
# past the item list and the link info, the string data: name, relative path, working
# folder, in that order, each present when its flag is set.
#
#   scripts/lnk-working-dir.pl FILE.lnk
use strict;
use warnings;
use Encode qw(decode);

my $path = shift or die "usage: lnk-working-dir.pl FILE.lnk\n";
open my $file, '<:raw', $path or die "$path: $!\n";
my $bytes = do { local $/; <$file> };
close $file;

length($bytes) >= 0x4C && unpack('V', $bytes) == 0x4C or die "$path: not a shell link\n";
my $flags = unpack('V', substr($bytes, 0x14, 4));
my ($has_id_list, $has_link_info, $has_name, $has_relative_path, $has_working_dir, $unicode) =
    map { $flags & (1 << $_) } 0, 1, 2, 3, 4, 7;

my $at = 0x4C;
$at += 2 + unpack('v', substr($bytes, $at, 2)) if $has_id_list;
$at += unpack('V', substr($bytes, $at, 4)) if $has_link_info;

# One string of the string data: a count of characters, then the characters.
sub next_string {
    my $count = unpack('v', substr($bytes, $at, 2));
    my $size = $unicode ? 2 * $count : $count;
    my $text = substr($bytes, $at + 2, $size);
    $at += 2 + $size;
    return $unicode ? decode('UTF-16LE', $text) : $text;
}
next_string() if $has_name;
next_string() if $has_relative_path;
exit 0 unless $has_working_dir;
binmode STDOUT, ':encoding(UTF-8)';
(my $folder = next_string()) =~ s/\0+\z//;    # some writers count the terminating NUL
print $folder, "\n";
