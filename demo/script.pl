#!/usr/bin/perl
# Demo stand-in for the Torvane script: accepts every option the program
# uses, prints sample listings, and pretends to download. It downloads
# nothing and touches no network; put the real script.pl in a folder and
# start the program there to use the real thing.
use strict;
use warnings;
use utf8;
use Encode qw(decode);

binmode(STDOUT, ':encoding(UTF-8)');
$| = 1;

my (%opt, @words);
my @args = map { decode('UTF-8', $_) } @ARGV;
while (@args) {
    my $arg = shift @args;
    if ($arg =~ /^--(url|file|directory|list|page)$/) {
        $opt{$1} = (@args && $args[0] !~ /^--/) ? shift @args : '';
    } elsif ($arg eq '--search') {
        $opt{search} = 1;
        push @words, shift @args while @args && $args[0] !~ /^--/;
    } elsif ($arg =~ /^--(down|wget|hd|new|categorie|info|link)$/) {
        $opt{$1} = 1;
    } else {
        print "opção desconhecida: $arg\n";
    }
}

my $page = (defined $opt{page} && $opt{page} =~ /^\d+$/) ? $opt{page} : 1;
my @titles = ('Kaze no Tabi', 'Hoshi Academy', 'Mecha Sentinel', 'Sakura Detective',
              'Ryuu no Michi', 'Ocean Blue Days', 'Shadow Archer', 'Pixel Quest');
my @categories = ('Ação', 'Aventura', 'Comédia', 'Drama', 'Esporte', 'Fantasia', 'Mecha',
                  'Mistério', 'Romance', 'Slice of Life');

sub slug { my $s = lc shift; $s =~ s/[^a-z0-9]+/-/g; $s =~ s/^-|-$//g; return $s }

sub episodes {
    my ($heading, $seed) = @_;
    print "$heading (página $page) [demo]\n\n";
    for my $n (1 .. 8) {
        my $title = $titles[($n + $seed + $page) % @titles];
        my $episode = ($page - 1) * 8 + $n;
        printf "%2d. %s - Episódio %d\n    http://video.example/%s-episodio-%d\n",
            $n, $title, $episode, slug($title), $episode;
    }
}

sub pretend_download {
    my ($what) = @_;
    my $method = $opt{wget} ? 'wget' : 'down';
    print "DEMO: simulação de download, nada é baixado.\n";
    print "Baixando: $what\n";
    print "Método: $method", ($opt{hd} ? ', vídeo HD' : ''), "\n";
    print "Pasta: ", ($opt{directory} // 'pasta atual'), "\n";
    for my $step (1 .. 10) {
        printf "\r[%-20s] %3d%%", '#' x ($step * 2), $step * 10;
        select(undef, undef, undef, 0.2);
    }
    print "\nConcluído (nada foi baixado).\n";
}

sub finish {
    # A console that closes when the script ends would hide the result.
    if (-t STDIN) {
        print "\nPressione Enter para fechar.";
        my $ignored = <STDIN>;
    }
    exit 0;
}

if ($opt{new}) {
    episodes('Lançamentos recentes', 0);
} elsif ($opt{search}) {
    my $query = join(' ', @words);
    episodes("Resultados da busca por \"$query\"", length $query);
} elsif ($opt{categorie}) {
    print "Categorias (página $page) [demo]\n\n";
    print "  $_\n" for @categories;
} elsif (defined $opt{list}) {
    if ($opt{down} || $opt{wget}) {
        pretend_download("categoria \"$opt{list}\", página $page");
        finish();
    }
    episodes("Vídeos da categoria \"$opt{list}\"", length $opt{list});
} elsif (defined $opt{url} || defined $opt{file}) {
    my @targets = defined $opt{url} ? ($opt{url}) : read_list($opt{file});
    if ($opt{info} || $opt{link}) {
        for my $target (@targets) {
            if ($opt{info}) {
                print "Endereço: $target\nTítulo: Kaze no Tabi - Episódio 3\n",
                      "Duração: 23:40\nQualidade: 480p, 720p (HD)\n\n";
            } else {
                print "$target\n  http://cdn.video.example/480p/", slug($target), ".mp4\n",
                      "  http://cdn.video.example/720p/", slug($target), ".mp4\n";
            }
        }
    } else {
        pretend_download($_) for @targets;
        finish();
    }
} else {
    print "Uso: perl script.pl --new | --search palavras | --categorie | --list categoria\n",
          "                     | --url endereço | --file arquivo  [--page n] [--down|--wget]\n",
          "                     [--directory pasta] [--hd] [--info|--link]\n";
}

sub read_list {
    my ($name) = @_;
    open(my $in, '<', $name) or do { print "não foi possível abrir \"$name\": $!\n"; return () };
    my @lines = grep { /\S/ } map { decode('UTF-8', s/\s+$//r) } <$in>;
    return @lines;
}
