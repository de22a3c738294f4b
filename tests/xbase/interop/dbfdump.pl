#!/usr/bin/perl
# Prints every record of a table as Debian's libdbd-xbase-perl (XBase) reads
# it: the deleted flag, then each field, separated by "|". Memos print as
# their length and a 32-bit sum of their bytes, so texts of any size and with
# any characters fit on one line.
use strict;
use warnings;
use XBase;

my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @types = $t->field_types;
for my $i (0 .. $t->last_record) {
  my @r = $t->get_record($i) or die $t->errstr;
  my @out = (shift @r);
  for my $k (0 .. $#r) {
    my $v = $r[$k];
    if (!defined $v) { push @out, ""; next; }
    if ($types[$k] eq 'M') { push @out, length($v) . ":" . unpack("%32C*", $v); next; }
    push @out, $v;
  }
  print join("|", @out), "\n";
}
